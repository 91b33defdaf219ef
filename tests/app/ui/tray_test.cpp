// The tray side of the window under Xvfb with trayer as the tray host, for
// what needs a real tray: the tray icon's colour on the icon and on screen,
// balloons as the toolkit shows them on such a tray, a click on a balloon,
// and the tray menu. What the tray decides (pacing, recoveries, auto-hide)
// is tested without a display in tray_model_test. Lists come through a real
// interface object; the 1 s timer is stretched and stepped by hand.
#include "tests/app/ui/ui_test_app.h"
#include "tests/app/ui/window_harness.h"
#include "tests/app/ui/window_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/xvfb_fixture.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using lume_test::Printer;
using lume_test::records;
using lume_test::s;

namespace {

lume_test::Interface* iface = nullptr;
lume_test::PrivateHome* home = nullptr;
lume_test::XvfbFixture* xvfb = nullptr;

class TrayEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        lume_test::reexec_without_strict_string_checks();
        home = new lume_test::PrivateHome;  // before any thread exists
        xvfb = new lume_test::XvfbFixture;
        ASSERT_TRUE(xvfb->start()) << xvfb->lastError();
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The XEmbed tray, not a notification service on a session bus.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("QT_QPA_PLATFORMTHEME");
        lume_test::test_app(true);
        QApplication::setQuitOnLastWindowClosed(false);
        for (int i = 0; i < 100 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i)
            QTest::qWait(100);
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "trayer did not take the tray";
        session = std::make_unique<lume_test::WindowSession>();
        iface = session->iface.get();
    }
    void TearDown() override
    {
        session.reset();
        delete xvfb;
        delete home;
    }

private:
    std::unique_ptr<lume_test::WindowSession> session;
};

const testing::Environment* const environment
    = testing::AddGlobalTestEnvironment(new TrayEnvironment);

QSystemTrayIcon* trayIcon(MainWindow* w)
{
    return w->findChild<QSystemTrayIcon*>();
}

void tick(MainWindow* w)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "timeout"));
    QCoreApplication::processEvents();
}

// A balloon as the toolkit shows it.
struct Balloon {
    std::string title;
    std::string text;
    std::string icon;  // "information", "warning", "critical" or "?"
    int ms = 0;
    bool operator==(const Balloon& o) const
    {
        return title == o.title && text == o.text && icon == o.icon && ms == o.ms;
    }
};

void PrintTo(const Balloon& b, std::ostream* out)
{
    *out << "{" << b.title << " | " << b.text << " | " << b.icon << " | " << b.ms << " ms}";
}

QWidget* balloonWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QBalloonTip") && w->isVisible())
            return w;
    return nullptr;
}

std::string iconKind(const QPixmap& shown)
{
    const struct {
        QStyle::StandardPixmap sp;
        const char* name;
    } kinds[] = {{QStyle::SP_MessageBoxInformation, "information"},
                 {QStyle::SP_MessageBoxWarning, "warning"},
                 {QStyle::SP_MessageBoxCritical, "critical"}};
    const QImage image = shown.toImage();
    for (const auto& k : kinds) {
        const QImage want = QApplication::style()
                                ->standardIcon(k.sp)
                                .pixmap(shown.size())
                                .toImage()
                                .convertToFormat(image.format());
        if (want == image)
            return k.name;
    }
    return "?";
}

// Takes the balloon on screen (closing it), if there is one.
std::optional<Balloon> takeBalloon()
{
    QWidget* tip = balloonWidget();
    if (!tip)
        return std::nullopt;
    Balloon b;
    for (QLabel* label : tip->findChildren<QLabel*>()) {
        const QPixmap pix = label->pixmap(Qt::ReturnByValue);
        if (!pix.isNull())
            b.icon = iconKind(pix);
        else if (label->font().bold())
            b.title = s(label->text());
        else
            b.text = s(label->text());
    }
    for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(tip))
        b.ms = t.interval;
    tip->close();
    QCoreApplication::processEvents();
    return b;
}

const char* const kGray = ":/Images/app_gray.png";
const char* const kBlue = ":/Images/app.png";

bool trayShows(MainWindow* w, const char* path)
{
    const QImage want = QIcon(QString::fromLatin1(path)).pixmap(64, 64).toImage();
    return trayIcon(w)->icon().pixmap(64, 64).toImage() == want;
}

// The tray host's embedded icon as drawn: how many pixels are clearly blue.
int bluePixelsInTheTray()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QSystemTrayIconSys"))
            continue;
        const QImage img = w->grab().toImage();
        int blue = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                blue += c.alpha() > 0 && c.blue() > c.red() + 60;
            }
        return blue;
    }
    return -1;
}

}  // namespace

TEST(TrayTest, IconIsGrayWhileTheCurrentPrintersBlackTonerIsLowOrUnread)
{
    auto w = iface->newWindow();
    QSystemTrayIcon* icon = trayIcon(w.get());
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(s(icon->toolTip()), "Marlix打印状态监视器");
    EXPECT_TRUE(trayShows(w.get(), kGray));
    const struct {
        int level;
        const char* image;
    } cases[] = {{11, kBlue}, {10, kGray}, {12, kBlue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Printer cur {"cur", 0, 50};
        cur.frameToner = c.level;
        iface->sendList({lume_test::record(cur), lume_test::record({"other", 0, 50, 1, false})});
        EXPECT_TRUE(trayShows(w.get(), c.image));
    }
    // Another printer's toner does not count; code 249 leaves the icon alone.
    Printer other {"other", 0, 0, 1, false};
    other.frameToner = 0;
    iface->sendList({lume_test::record({"cur", 0, 50}), lume_test::record(other)});
    EXPECT_TRUE(trayShows(w.get(), kBlue));
    Printer locked {"cur", 0, 0};
    locked.frameStatus = 249;
    locked.frameToner = 0;
    iface->sendList({lume_test::record(locked)});
    EXPECT_TRUE(trayShows(w.get(), kBlue));

    // What the tray host shows follows, as soon as the icon is drawn.
    EXPECT_TRUE(QTest::qWaitFor([] { return bluePixelsInTheTray() > 20; }, 5000))
        << bluePixelsInTheTray();
    Printer low {"cur", 0, 50};
    low.frameToner = 3;
    iface->sendList({lume_test::record(low)});
    EXPECT_TRUE(QTest::qWaitFor([] { return bluePixelsInTheTray() == 0; }, 5000))
        << bluePixelsInTheTray();
}

// The balloons as the tray host shows them, one of each icon kind; showing
// and hiding the window in between ends the pause after each. Which
// balloon comes when is TrayModel's (tray_model_test).
TEST(TrayTest, TheTrayHostShowsTheBalloons)
{
    auto w = iface->newWindow();
    ASSERT_TRUE(w->isHidden());
    const struct {
        const char* what;
        QList<PrinterInfo_struct> list;
        Balloon balloon;
        const char* log;
    } cases[] = {
        {"an alert of warning type",
         records({{"A", 127}}),
         {"A", "墨粉空，请更换新的墨粉盒。点击查看>>", "warning", 5000},
         "tray:A status error:127"},
        {"an alert of error type",
         records({{"B", 189}}),
         {"B", "缺纸或进纸异常，点击查看>>", "critical", 5000},
         "tray:B status error:189"},
        {"a recovery",
         records({{"B", 0}}),
         {"B", "错误已恢复", "information", 3000},
         "tray:B status recover"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w->show();
        w->hide();
        lume_test::LogMark mark;
        iface->sendList(c.list);
        tick(w.get());
        EXPECT_EQ(takeBalloon(), c.balloon);
        EXPECT_EQ(lume_test::count(mark.since(), std::string(c.log) + "\n"), 1u) << mark.since();
    }
}

TEST(TrayTest, ClickingABalloonMakesItsPrinterCurrentAndShowsTheWindow)
{
    auto w = iface->newWindow();
    iface->sendList(records({{"A", 3}, {"B", 189}}));
    ASSERT_EQ(lume_test::selectedNames(w.get()), QStringList {"A"});
    tick(w.get());
    QWidget* tip = balloonWidget();
    ASSERT_NE(tip, nullptr);
    iface->clear();
    QTest::mouseClick(tip, Qt::LeftButton, {}, QPoint(20, 20));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    ASSERT_FALSE(iface->command5s().isEmpty());
    EXPECT_EQ(iface->command5s().first(), QStringLiteral("B"));
    EXPECT_EQ(lume_test::selectedNames(w.get()), QStringList {"B"});
    EXPECT_EQ(s(lume_test::statusText(w.get())->text()).rfind("缺纸或进纸异常", 0), 0u);
}

TEST(TrayTest, MenuShowsTheWindowOrEndsTheProgram)
{
    auto w = iface->newWindow();
    QMenu* menu = trayIcon(w.get())->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(s(actions[0]->text()), "显示主窗口");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(s(actions[2]->text()), "退出(&Q)");

    actions[0]->trigger();
    EXPECT_TRUE(w->isVisible());
    w->hide();

    // A single click on the icon does nothing; a double click shows.
    emit trayIcon(w.get())->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w->isHidden());
    emit trayIcon(w.get())->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w->isVisible());

    // Exit ends the event loop (this one stands in for the program's).
    QEventLoop loop;
    QTimer::singleShot(0, actions[2], &QAction::trigger);
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(99); });
    EXPECT_EQ(loop.exec(), 0);
}

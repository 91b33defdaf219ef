// The main window under the offscreen platform, driven through the results
// of a real interface object: the adjusted form, the printer rows, the
// choice of the current printer and the command 5s it sends, the status
// frame, the auto-hide, dragging and the "startup" setting.
#include "app/interface/commands.h"
#include "tests/app/ui/translations.h"
#include "tests/app/ui/ui_test_app.h"
#include "tests/app/ui/window_harness.h"
#include "tests/app/ui/window_session.h"
#include "tests/support/log_capture.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QHoverEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

using lume_test::Printer;
using lume_test::records;
using lume_test::s;

namespace {

// Every test reaches the one interface object through this pointer. The object lives in the
// session that the environment creates once, so each test clears its recorded commands itself when
// it counts them.
lume_test::Interface* iface = nullptr;
lume_test::PrivateHome* home = nullptr;

// Runs once before the first test and once after the last one.
class WindowEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        home = new lume_test::PrivateHome;  // before any thread exists
        lume_test::test_app(true);
        session = std::make_unique<lume_test::WindowSession>();
        iface = session->iface.get();
    }
    void TearDown() override
    {
        // The session is destroyed first, so nothing still uses the private home when it is
        // deleted.
        session.reset();
        delete home;
    }

private:
    std::unique_ptr<lume_test::WindowSession> session;
};

// Registering at namespace scope makes gtest run the environment without a custom main; gtest
// takes ownership of the pointer.
const testing::Environment* const environment
    = testing::AddGlobalTestEnvironment(new WindowEnvironment);

// at() throws for an unknown context and key pair, so a mistyped key fails the test instead of
// comparing with an empty string.
std::string zh(const char* context, const char* key)
{
    return lume_test::zh_cn_table().at({context, key});
}

// Renders the icon at the reference image's size and converts it to the same format, so QImage
// equality compares pixels. A reference that failed to load never matches.
bool same_image(const QIcon& icon, const char* path)
{
    const QImage want(QString::fromLatin1(path));
    const QImage shown = icon.pixmap(want.size()).toImage().convertToFormat(want.format());
    return !want.isNull() && shown == want;
}

}  // namespace

TEST(MainWindowTest, AdjustedFormAndFirstCommand)
{
    // Clears the recorded commands first, so only the constructor's commands are counted.
    iface->clear();
    MainWindow w(nullptr, 1 << 30);
    // CmdPrinterList with the (still empty) current printer, nothing else.
    ASSERT_EQ(iface->commands().size(), 1);
    EXPECT_EQ(iface->commands().at(0), std::make_pair(int(CmdPrinterList), QString()));

    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.size(), QSize(600, 400));
    EXPECT_EQ(s(w.windowTitle()), "Marlix打印状态监视器");
    EXPECT_TRUE(w.findChild<QMenuBar*>(QStringLiteral("menuBar"))->isHidden());
    EXPECT_TRUE(w.findChild<QStatusBar*>(QStringLiteral("statusBar"))->isHidden());
    EXPECT_TRUE(w.findChild<QToolBar*>(QStringLiteral("mainToolBar"))->isHidden());
    EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("label_logo"))->isHidden());
    EXPECT_TRUE(w.findChild<QCheckBox*>(QStringLiteral("autostart"))->isHidden());
    EXPECT_TRUE(lume_test::statusImage(&w)->isHidden());
    EXPECT_EQ(lume_test::statusText(&w)->text(), QString());

    QTableWidget* t = lume_test::table(&w);
    const QHeaderView::ResizeMode modes[]
        = {QHeaderView::Fixed, QHeaderView::Stretch, QHeaderView::Fixed, QHeaderView::Fixed};
    // Only the name column stretches. The state, toner and drum columns keep a fixed width.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(c), modes[c]) << c;
        EXPECT_TRUE(t->horizontalHeaderItem(c)->textAlignment() & Qt::AlignLeft) << c;
    }
    // The top bar sits at the top now that the bars are hidden.
    EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("widget"))->mapTo(&w, QPoint(0, 0)),
              QPoint(0, 0));
}

TEST(MainWindowTest, RowsShowStateNameTonerAndDrum)
{
    auto w = iface->newWindow();
    const QColor turquoise(28, 193, 184), yellow(255, 206, 10), red(233, 58, 58),
        gray(154, 154, 154);
    const struct {
        Printer p;
        const char* word;
        QColor colour;
        const char* icon;
        const char* toner;
        const char* drum;
    } rows[] = {
        {{"ready", 0, 0, 100}, "待机", turquoise, ":/Images/ready1.png", "0%", "100%"},
        {{"sleep", 2, 127, 1}, "休眠", turquoise, ":/Images/ready1.png", "127%", "1%"},
        {{"busy", 1, 5, 6}, "工作中", turquoise, ":/Images/ready1.png", "5%", "6%"},
        {{"printing", 250, 7, -1}, "工作中", turquoise, ":/Images/ready1.png", "7%", "-"},
        {{"scanning", 251, -1, 8}, "工作中", turquoise, ":/Images/ready1.png", "-", "8%"},
        {{"toner-end", 127, 0, 0}, "待机", yellow, ":/Images/warning1.png", "0%", "0%"},
        {{"jam", 189, 30, 40}, "错误", red, ":/Images/error1.png", "30%", "40%"},
        {{"unread", -1, -1, -1}, "离线", gray, ":/Images/offline1.png", "-", "-"},
        {{"not-read", 255, -1, -1}, "离线", gray, ":/Images/offline1.png", "-", "-"},
        {{"locked", 249, 9, 9}, "离线", gray, ":/Images/offline1.png", "9%", "9%"},
        {{"code-5", 5, 9, 9}, "离线", gray, ":/Images/offline1.png", "9%", "9%"},
        {{"名字 Ünï", 0, 9, 9}, "待机", turquoise, ":/Images/ready1.png", "9%", "9%"},
    };
    // Several codes share one state: 1, 250 and 251 read like busy; -1, 255, 249 and 5 all read as
    // offline. A level of -1 shows as "-", and 127 shows unclamped as "127%".
    QList<PrinterInfo_struct> list;
    for (const auto& r : rows)
        list.append(lume_test::record(r.p));
    iface->sendList(list);

    QTableWidget* t = lume_test::table(w.get());
    ASSERT_EQ(t->rowCount(), int(std::size(rows)));
    for (int i = 0; i < t->rowCount(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.p.name);
        EXPECT_EQ(s(t->item(i, 0)->text()), r.word);
        EXPECT_EQ(t->item(i, 0)->foreground().color(), r.colour);
        EXPECT_EQ(t->item(i, 0)->foreground().style(), Qt::SolidPattern);
        EXPECT_TRUE(same_image(t->item(i, 0)->icon(), r.icon));
        EXPECT_EQ(s(t->item(i, 1)->text()), r.p.name);
        EXPECT_EQ(t->item(i, 1)->foreground().color(), QColor(Qt::blue));
        EXPECT_EQ(s(t->item(i, 1)->toolTip()), r.word);
        EXPECT_EQ(s(t->item(i, 2)->text()), r.toner);
        EXPECT_EQ(s(t->item(i, 3)->text()), r.drum);
    }

    // A shorter list replaces every row.
    iface->sendList(records({{"only", 129, 3, 4}}));
    EXPECT_EQ(lume_test::column(w.get(), 1), QStringList {QStringLiteral("only")});
    EXPECT_EQ(s(t->item(0, 0)->text()), "待机");
    // Data that is not a list empties the table; a failed result is ignored.
    iface->sendResult(1, 7, QVariant::fromValue(records({{"a"}, {"b"}})));
    EXPECT_EQ(t->rowCount(), 1);
    // Result code 0 with data that is not a list clears the row kept from the ignored result with
    // code 7.
    iface->sendResult(1, 0, QVariant(42));
    EXPECT_EQ(t->rowCount(), 0);
}

// Each step sends one list; the frame texts tell the printers apart.
TEST(MainWindowTest, CurrentPrinterChoiceAndItsCommand5s)
{
    auto w = iface->newWindow();
    const struct Step {
        const char* what;
        QList<PrinterInfo_struct> list;
        const char* current;  // selected row and frame
        QStringList command5s;
        const char* frame;
    } steps[] = {
        {"empty list", {}, nullptr, {""}, ""},
        {"first connected wins",
         records({{"A", 3, 1, 1, false}, {"B", 4, 1, 1, true}, {"C", 7, 1, 1, true, true}}),
         "B",
         {"B", "B"},
         "打印取消中"},
        {"current stays whatever the flags",
         records({{"A", 3, 1, 1, true, true}, {"C", 7}, {"B", 4, 1, 1, false}}),
         "B",
         {},
         "打印取消中"},
        {"else the last default",
         records({{"A", 3, 1, 1, false, true}, {"C", 7, 1, 1, false, true}, {"D", 3, 1, 1, false}}),
         "C",
         {"C", "C"},
         "处理中"},
        {"else row 0",
         records({{"X", 99, 1, 1, false}, {"Y", 100, 1, 1, false}}),
         "X",
         {"X", "X"},
         "复印取消中"},
        {"last row current",
         records({{"P", 101, 1, 1, false}, {"Q", 108, 1, 1, false}, {"R", 109, 1, 1, true}}),
         "R",
         {"R", "R"},
         "扫描仪忙"},
        // The current item's row goes away: no selection signal may pick
        // another printer while the table is rebuilt.
        {"shrinking list keeps the current printer",
         records({{"R", 109, 1, 1, false}, {"P", 101, 1, 1, true}}),
         "R",
         {},
         "扫描仪忙"},
        {"case matters",
         records({{"r", 3, 1, 1, true}, {"R", 109, 1, 1, false}}),
         "R",
         {},
         "扫描仪忙"},
    };
    // The steps run in order on one window, so each depends on the current printer the step before
    // left. For example, the third step keeps B because the second made B current.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        iface->clear();
        lume_test::LogMark mark;
        iface->sendList(step.list);
        // Pending events are handled before counting, so any selection handling they trigger would
        // show up as an extra command.
        QCoreApplication::processEvents();
        QStringList want5;
        for (const QString& n : step.command5s)
            want5.append(n);
        EXPECT_EQ(iface->command5s(), want5);
        // Besides the command 5s, no other command may be sent in a step.
        EXPECT_EQ(iface->commands().size(), want5.size());
        EXPECT_EQ(lume_test::selectedNames(w.get()),
                  step.current ? QStringList {QString::fromUtf8(step.current)} : QStringList {});
        EXPECT_EQ(s(lume_test::statusText(w.get())->text()), step.frame);
        if (!step.current) {
            // With no printer, the log gets one "no printers" line and one set-current line with
            // an empty name.
            EXPECT_EQ(lume_test::count(mark.since(), "no printers\n"), 1u);
            EXPECT_EQ(lume_test::count(mark.since(), "set current printer:\n"), 1u);
        } else if (!want5.isEmpty()) {
            // The log has one set-current line per command 5 sent.
            EXPECT_EQ(lume_test::count(mark.since(),
                                       std::string("set current printer:") + step.current + "\n"),
                      size_t(want5.size()));
        }
    }
}

TEST(MainWindowTest, SelectingARowMakesItsPrinterCurrent)
{
    auto w = iface->newWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    iface->sendList(records({{"A", 3}, {"B", 4}, {"C", 7}}));
    EXPECT_EQ(iface->command5s(), (QStringList {"A", "A"}));

    QTableWidget* t = lume_test::table(w.get());
    iface->clear();
    lume_test::LogMark mark;
    // Clicks the centre of the name cell in row 2, which selects that whole row and makes C
    // current with a single command 5.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(2, 1)).center());
    EXPECT_EQ(iface->command5s(), QStringList {"C"});
    EXPECT_EQ(s(lume_test::statusText(w.get())->text()), "处理中");
    EXPECT_EQ(lume_test::count(mark.since(), "set current printer:C\n"), 1u);

    // No current item: the empty name becomes current.
    iface->clear();
    // Clearing the current item sends one command 5 with an empty name.
    t->setCurrentItem(nullptr);
    EXPECT_EQ(iface->command5s(), QStringList {""});
    // The next list picks the first connected printer again.
    iface->clear();
    iface->sendList(records({{"A", 3}, {"B", 4}, {"C", 7}}));
    EXPECT_EQ(iface->command5s(), (QStringList {"A", "A"}));
}

TEST(MainWindowTest, StatusFrameOfTheCurrentPrinter)
{
    auto w = iface->newWindow();
    QLabel* image = lume_test::statusImage(w.get());
    QLabel* text = lume_test::statusText(w.get());
    const std::string offline_usb = zh("MainWindow", "ResStr_Offline_usb");
    const std::string offline_net = zh("MainWindow", "ResStr_Offline_net");
    const std::string jam = zh("StatusPaser", "ResStr_Paper_Jam__Nofeed");
    const struct {
        int code;
        const char* uri;
        std::string text;
        const char* image;  // null: hidden
    } cases[] = {
        {189, "socket://127.0.0.70:9100", jam, ":/Images/error2.png"},
        {250, "usb://Marlix/LP2200", "工作中", ":/Images/ready2.png"},
        {251, "usb://Marlix/LP2200", "扫描中", ":/Images/ready2.png"},
        {127, "socket://h", zh("StatusPaser", "ResStr_Toner_End_ABC_Plus"),
         ":/Images/warning2.png"},
        {255, "usb://Marlix/LP2200", offline_usb, ":/Images/offline2.png"},
        {255, "ippusb://Marlix/LP2200", offline_usb, ":/Images/offline2.png"},
        {255, "IPPUSB://Marlix/LP2200", offline_net, ":/Images/offline2.png"},
        {255, "socket://127.0.0.70:9100", offline_net, ":/Images/offline2.png"},
        {255, "usb:/x", offline_net, ":/Images/offline2.png"},
        {97, "usb://x", "", nullptr},
        {222, "usb://x", "", nullptr},
        {0, "usb://x", "待机", ":/Images/ready2.png"},
        {189, "usb://x", jam, ":/Images/error2.png"},
        {249, "usb://x", jam, ":/Images/error2.png"},  // left as it was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.uri);
        // Each case sends a one-printer list named "cur", so that printer is current and its frame
        // status and uri drive the frame.
        Printer p {"cur", 0};
        p.frameStatus = c.code;
        p.uri = c.uri;
        iface->sendList({lume_test::record(p)});
        EXPECT_EQ(s(text->text()), c.text);
        EXPECT_EQ(image->isHidden(), c.image == nullptr);
        if (c.image) {
            EXPECT_TRUE(lume_test::label_shows(image, c.image));
        }
    }
    // An empty list leaves the frame as it was.
    iface->sendList({});
    EXPECT_EQ(s(text->text()), jam);
}

TEST(MainWindowTest, Command2RecordsReachTheFrameOnlyForTheCurrentPrinter)
{
    auto w = iface->newWindow();
    QLabel* text = lume_test::statusText(w.get());
    // Two printers are listed so that records for a printer that is not current can be told apart.
    iface->sendList(records({{"cur", 0}, {"other", 0}}));
    ASSERT_EQ(s(text->text()), "待机");
    const struct {
        const char* what;
        QVariant data;
        std::string text;
    } cases[] = {
        {"current printer", QVariant::fromValue(lume_test::record({"cur", 3})), "预热中"},
        {"other printer", QVariant::fromValue(lume_test::record({"other", 4})), "预热中"},
        {"empty name", QVariant::fromValue(lume_test::record({"", 7})), "处理中"},
        {"jam", QVariant::fromValue(lume_test::record({"cur", 189})),
         zh("StatusPaser", "ResStr_Paper_Jam__Nofeed")},
        // Not a record: ignored, not shown as an all-zero "ready" record.
        {"integer", QVariant(42), zh("StatusPaser", "ResStr_Paper_Jam__Nofeed")},
        {"invalid", QVariant(), zh("StatusPaser", "ResStr_Paper_Jam__Nofeed")},
        {"list", QVariant::fromValue(records({{"", 0}})),
         zh("StatusPaser", "ResStr_Paper_Jam__Nofeed")},
    };
    // The cases run in order, so an ignored record leaves the text of the case before. The other
    // printer's record keeps the text that code 3 gave, while a record with an empty name is
    // shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A result code of -1 still reaches the frame for this command.
        iface->sendResult(CmdPrinterStatus, -1, c.data);
        EXPECT_EQ(s(text->text()), c.text);
    }
    // Other commands change nothing.
    iface->sendResult(3, 0, QVariant::fromValue(records({{"cur", 0}})));
    iface->sendResult(CmdCurrentPrinter, 0, QVariant::fromValue(lume_test::record({"cur", 0})));
    EXPECT_EQ(lume_test::table(w.get())->rowCount(), 2);
    EXPECT_EQ(s(text->text()), zh("StatusPaser", "ResStr_Paper_Jam__Nofeed"));
}

// The window's side of the auto-hide: its timer, show and hover events and
// list entries reach the tray model, and it hides when told to. The
// countdown itself is tested in tray_model_test.
TEST(MainWindowTest, HidesItselfAfterTheCountdownUnlessAPrinterIsInAlert)
{
    auto w = iface->newWindow();
    // Each call invokes the window's "timeout" slot by name once and counts as one tick, so no
    // real time passes. The call fails if no invokable method has that name.
    auto ticks = [&w](int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "timeout"));
    };
    w->show();
    // Sixty ticks leave the window shown; the 61st hides it.
    ticks(60);
    EXPECT_TRUE(w->isVisible());
    ticks(1);
    EXPECT_TRUE(w->isHidden());

    // Shown again the countdown starts anew; hovering restarts it.
    w->show();
    // Fifty ticks, then a hover, then sixty more: 110 ticks after the show the window is still up,
    // because the hover restarted the count.
    ticks(50);
    QHoverEvent hover(QEvent::HoverMove, QPointF(10, 10), QPointF(5, 5));
    QCoreApplication::sendEvent(w.get(), &hover);
    ticks(60);
    EXPECT_TRUE(w->isVisible());
    ticks(1);
    EXPECT_TRUE(w->isHidden());

    // An alert seen while visible (so not queued as a balloon) keeps the
    // window up until a list clears it.
    w->show();
    lume_test::LogMark mark;
    // A's code 212 is the alert in this step. A "tray" line in the log would mean the alert was
    // queued as a balloon.
    iface->sendList(records({{"A", 212}, {"B", 0}}));
    EXPECT_EQ(lume_test::count(mark.since(), "tray"), 0u) << mark.since();
    // A hundred ticks, well past the sixty-one that hide the window otherwise, leave it up while
    // the alert lasts.
    ticks(100);
    EXPECT_TRUE(w->isVisible());
    iface->sendList(records({{"A", 0}, {"B", 0}}));
    EXPECT_TRUE(w->isVisible());
    // The countdown already ran out during the alert, so once the alert is cleared one tick hides
    // the window.
    ticks(1);
    EXPECT_TRUE(w->isHidden());
}

TEST(MainWindowTest, DraggingWithTheLeftButtonMovesTheWindow)
{
    auto w = iface->newWindow();
    w->move(100, 100);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QPoint start = w->pos();
    auto send = [&w](QEvent::Type type, Qt::MouseButton button, QPoint global) {
        // The local position is mapped from the global one, so the window sees a consistent pair
        // wherever it currently sits.
        QMouseEvent e(type, w->mapFromGlobal(global), global, button,
                      type == QEvent::MouseMove ? Qt::MouseButtons(button)
                                                : Qt::MouseButtons(button),
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &e);
    };
    const struct {
        Qt::MouseButton button;
        bool moves;
    } cases[] = {{Qt::LeftButton, true}, {Qt::RightButton, false}, {Qt::MiddleButton, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.button));
        const QPoint before = w->pos();
        // Press at (50, 20) from the corner, then move to (80, 10) and (75, 40). A left-button
        // drag follows the last move, so the window shifts by (75 - 50, 40 - 20) = (25, 20).
        send(QEvent::MouseButtonPress, c.button, before + QPoint(50, 20));
        send(QEvent::MouseMove, c.button, before + QPoint(80, 10));
        send(QEvent::MouseMove, c.button, before + QPoint(75, 40));
        const QPoint after = w->pos();
        EXPECT_EQ(after - before, c.moves ? QPoint(25, 20) : QPoint(0, 0));
        send(QEvent::MouseButtonRelease, c.button, before + QPoint(75, 40));
        send(QEvent::MouseMove, Qt::NoButton, before + QPoint(300, 300));
        EXPECT_EQ(w->pos(), after);  // released: no more moving
    }
    // The left-button drag moved the window away from where the test started it.
    EXPECT_NE(w->pos(), start);
}

TEST(MainWindowTest, StartupSettingInStmXml)
{
    // The settings file lives in the private home, so the tests never touch a real user's
    // settings.
    const std::string file = home->settings_file();
    const struct {
        const char* what;
        const char* before;  // null: no file
        bool checked;
    } cases[] = {
        {"no file", nullptr, true},
        {"file without the key", "[General]\nother=1\n", false},
        {"key true", "[General]\nstartup=true\n", true},
        {"key false", "[General]\nstartup=false\n", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes any file a previous case left. A failure for a file that does not exist is
        // harmless here.
        unlink(file.c_str());
        if (c.before) {
            QFile f(QString::fromStdString(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The QFile closes when the block ends, so the content is on disk before the window
            // reads it.
            f.write(c.before);
        }
        // Building the window reads the setting and writes the shown value back. No file means
        // checked; any existing file without the key, even an empty one, means unchecked.
        auto w = iface->newWindow();
        EXPECT_EQ(w->findChild<QCheckBox*>(QStringLiteral("autostart"))->isChecked(), c.checked);
        QSettings stored(QString::fromStdString(file), QSettings::IniFormat);
        EXPECT_EQ(stored.value(QStringLiteral("startup")).toString(),
                  c.checked ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // The slot writes the value at once.
    auto w = iface->newWindow();
    ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "setAutoStart", Q_ARG(bool, false)));
    // A fresh QSettings reads the file from disk, so it sees only what the slot has already
    // written.
    QSettings stored(QString::fromStdString(file), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("startup")).toString(), QStringLiteral("false"));
}

// The main window form as setupUi leaves it, on a plain main window under
// the offscreen platform, and the images it and the window draw from.
#include "tests/app/ui/translations.h"
#include "tests/app/ui/ui_test_app.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds the form on a bare QMainWindow rather than the program's MainWindow, so these tests see
// only what setupUi itself produces.
struct Form {
    Form()
    {
        // The application object must exist before any widget is made. With
        // quit-on-last-window-closed turned off, hiding or closing the form cannot end the
        // application's event loop.
        lume_test::test_app(true);
        QApplication::setQuitOnLastWindowClosed(false);
        ui.setupUi(&window);
    }
    // Declared before ui, so the window exists when the constructor body passes it to setupUi. ui
    // holds only pointers into the widget tree that the window owns.
    QMainWindow window;
    Ui_MainWindow ui;
};

// Converting to std::string lets EXPECT_EQ compare with UTF-8 literals and print readable values
// on failure.
std::string s(const QString& q)
{
    return q.toStdString();
}

}  // namespace

TEST(FormTest, ImagesHaveTheirSizes)
{
    lume_test::test_app(true);
    const struct {
        const char* path;
        int w, h;
    } images[] = {
        {":/Images/app.png", 1024, 1024},  {":/Images/app_gray.png", 1024, 1024},
        {":/Images/logo.png", 186, 32},    {":/Images/background.png", 600, 400},
        {":/Images/close.png", 16, 16},    {":/Images/ready1.png", 8, 8},
        {":/Images/ready2.png", 18, 18},   {":/Images/warning1.png", 8, 8},
        {":/Images/warning2.png", 17, 15}, {":/Images/error1.png", 8, 8},
        {":/Images/error2.png", 18, 18},   {":/Images/offline1.png", 8, 8},
        {":/Images/offline2.png", 18, 18},
    };
    for (const auto& i : images) {
        QImage img(QString::fromLatin1(i.path));
        // A null image stops the test at once, because its size checks would be meaningless.
        ASSERT_FALSE(img.isNull()) << i.path;
        EXPECT_EQ(img.width(), i.w) << i.path;
        EXPECT_EQ(img.height(), i.h) << i.path;
    }
    // The dots carry the state colours of the table; the gray icon has no hue.
    const struct {
        const char* path;
        QColor colour;
    } dots[] = {
        {":/Images/ready1.png", QColor(28, 193, 184)},
        {":/Images/warning1.png", QColor(255, 206, 10)},
        {":/Images/error1.png", QColor(233, 58, 58)},
        {":/Images/offline1.png", QColor(154, 154, 154)},
    };
    // Samples (4, 4), the centre of each 8x8 dot, and compares it with the colour the table rows
    // use for that state.
    for (const auto& d : dots)
        EXPECT_EQ(QImage(QString::fromLatin1(d.path)).pixelColor(4, 4), d.colour) << d.path;
    QImage gray(QStringLiteral(":/Images/app_gray.png"));
    // Steps by 37 in both directions. On the 1024x1024 icon that gives 28 samples per axis (0 to
    // 999), 784 pixels in all. A gray pixel has equal red, green and blue.
    for (int y = 0; y < gray.height(); y += 37)
        for (int x = 0; x < gray.width(); x += 37) {
            const QColor c = gray.pixelColor(x, y);
            ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
        }
    // The icon's corner is fully transparent, while the point (512, 100) is solid blue.
    EXPECT_EQ(QImage(QStringLiteral(":/Images/app.png")).pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(QImage(QStringLiteral(":/Images/app.png")).pixelColor(512, 100), QColor(0, 131, 206));
}

TEST(FormTest, ObjectNameIsSetOnlyWhenMissing)
{
    lume_test::test_app(true);
    QMainWindow unnamed, named;
    named.setObjectName(QStringLiteral("Mine"));
    Ui_MainWindow a, b;
    a.setupUi(&unnamed);
    b.setupUi(&named);
    // setupUi gives the unnamed window its own object name but keeps the name already set on the
    // other window.
    EXPECT_EQ(s(unnamed.objectName()), "MainWindow");
    EXPECT_EQ(s(named.objectName()), "Mine");
}

TEST(FormTest, GeometryOfTheWidgetTree)
{
    Form f;
    // With equal minimum and maximum sizes the window is fixed at 600x400, which the resize below
    // confirms.
    EXPECT_EQ(f.window.minimumSize(), QSize(600, 400));
    EXPECT_EQ(f.window.maximumSize(), QSize(600, 400));
    EXPECT_EQ(f.window.size(), QSize(600, 400));
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.window.resize(800, 700);  // cannot grow
    EXPECT_EQ(f.window.size(), QSize(600, 400));

    EXPECT_EQ(f.ui.widget->height(), 50);
    EXPECT_EQ(f.ui.widget_2->width(), 150);
    EXPECT_EQ(f.ui.widget_3->width(), 150);
    EXPECT_EQ(f.ui.label_logo->height(), 16);
    EXPECT_EQ(f.ui.tableWidget_printers->width(), 580);
    EXPECT_EQ(f.ui.frame->size(), QSize(580, 120));
    const int centralWidth = f.ui.centralWidget->width();
    // The table and the frame are both 580 wide and centred. For example, a 600 wide central
    // widget gives x = (600 - 580) / 2 = 10.
    EXPECT_EQ(f.ui.tableWidget_printers->x(), (centralWidth - 580) / 2);
    EXPECT_EQ(f.ui.frame->x(), (centralWidth - 580) / 2);
    EXPECT_EQ(f.ui.label_status_image->size(), QSize(17, 15));

    // Only the table's row and the status text stretch.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.ui.verticalLayout->stretch(i), i == 1 ? 1 : 0) << i;
    EXPECT_EQ(f.ui.horizontalLayout_3->stretch(0), 0);
    EXPECT_EQ(f.ui.horizontalLayout_3->stretch(1), 1);
    EXPECT_EQ(f.ui.verticalLayout_2->spacing(), 0);
    EXPECT_EQ(f.ui.verticalLayout->contentsMargins().left(), 0);
    EXPECT_EQ(f.ui.verticalLayout->contentsMargins().top(), 0);
    EXPECT_EQ(f.ui.horizontalLayout_2->contentsMargins(), QMargins(11, 11, 11, 11));

    // The background band and body come from the style sheet's image.
    const QImage shot = f.ui.centralWidget->grab().toImage();
    EXPECT_EQ(shot.pixelColor(300, 5), QColor(252, 253, 255));
    EXPECT_EQ(shot.pixelColor(3, 100), QColor(242, 244, 245));
}

TEST(FormTest, TableAndStatusFrameAsSetUp)
{
    Form f;
    QTableWidget* t = f.ui.tableWidget_printers;
    EXPECT_EQ(t->columnCount(), 4);
    EXPECT_EQ(t->rowCount(), 0);
    // With no edit triggers and single row selection, a click selects one whole row and never
    // opens an editor.
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(t->tabKeyNavigation());
    EXPECT_EQ(t->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(t->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(t->showGrid());
    EXPECT_TRUE(t->verticalHeader()->isHidden());

    // The status text and window title start empty. The status label shows the warning icon until
    // code sets another.
    EXPECT_EQ(f.ui.label_status_string->text(), QString());
    EXPECT_TRUE(f.ui.label_status_string->wordWrap());
    EXPECT_TRUE(lume_test::label_shows(f.ui.label_status_image, ":/Images/warning2.png"));
    EXPECT_TRUE(f.ui.label_status_image->hasScaledContents());
    EXPECT_EQ(f.window.windowTitle(), QString());
    EXPECT_EQ(f.ui.toolButton->text(), QString());
    EXPECT_FALSE(f.ui.toolButton->icon().isNull());
    EXPECT_EQ(f.ui.menuBar->geometry(), QRect(0, 0, 600, 28));
}

// With the program's translation table the labels still read as written.
TEST(FormTest, LabelsWithTheProgramsTranslator)
{
    lume_test::test_app(true);
    lume_test::InstalledTranslator tr;
    // The translator must be installed before Form is built, because setupUi sets the texts
    // through the installed translators.
    ASSERT_TRUE(tr.loaded());
    Form f;
    EXPECT_EQ(s(f.ui.label->text()), "打印机状态监视器");
    EXPECT_EQ(s(f.ui.autostart->text()), "开机启动");
    const char* headers[] = {"状态", "打印机名称", "墨粉", "感光鼓"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(s(f.ui.tableWidget_printers->horizontalHeaderItem(c)->text()), headers[c]);
}

TEST(FormTest, CloseButtonOnlyHidesTheWindow)
{
    Form f;
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    QTest::mouseClick(f.ui.toolButton, Qt::LeftButton);
    EXPECT_TRUE(f.window.isHidden());
    // A quit request would end this loop with 0 before its own exit.
    QEventLoop loop;
    // The timer ends the loop with 7 after 200 ms, so any other return value means something else
    // ended the loop first.
    QTimer::singleShot(200, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

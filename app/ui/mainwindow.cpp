// The main window: the printer table, the status frame of the current
// printer, the frameless drag and the "startup" setting.
#include "app/ui/mainwindow.h"

#include "app/interface/commands.h"
#include "app/config/config_folder.h"
#include "app/ui/status_frame.h"
#include "app/ui/statuspaser.h"
#include "app/interface/uinterface.h"
#include "status/log/tqlog.h"
#include "status/records/record_metatypes.h"
#include "status/records/record_text.h"
#include "ui_mainwindow.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <cstring>
#include <sys/stat.h>

namespace {

// The colour is used for the status text in the table, tableIcon for the small dot beside it, and
// frameImage for the status frame's picture.
struct TypeLook {
    QColor colour;
    const char* tableIcon;
    const char* frameImage;
};

// Colours and images of the six status types.
TypeLook typeLook(int type)
{
    // Ready, Sleep and Busy all look the same; any other value, including one outside the known
    // types, gets the gray offline look.
    switch (type) {
    case StatusPaser::Ready:
    case StatusPaser::Sleep:
    case StatusPaser::Busy:
        return {QColor(28, 193, 184), ":/Images/ready1.png", ":/Images/ready2.png"};
    case StatusPaser::Warning:
        return {QColor(255, 206, 10), ":/Images/warning1.png", ":/Images/warning2.png"};
    case StatusPaser::Error:
        return {QColor(233, 58, 58), ":/Images/error1.png", ":/Images/error2.png"};
    default:
        return {QColor(154, 154, 154), ":/Images/offline1.png", ":/Images/offline2.png"};
    }
}

// The settings file, "<configuration folder>/marlix/stm.xml"; its folder
// is created on the way. Empty when no configuration folder is known, so
// nothing is written to a path relative to the root.
QString settingsFile()
{
    char folder[1024] = {};
    configFolder(folder);
    if (!folder[0])
        return QString();
    // configFolder ends in "/", so the path here holds "//" before "marlix".
    const QByteArray dir = QByteArray(folder) + "/marlix";
    mkdir(dir.constData(), 0775);  // start-up has made it already; failure is ignored
    return QString::fromLocal8Bit(dir + "/stm.xml");
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, int tickMs)
    : QMainWindow(parent),
      dragging(false),
      lastPos(0, 0),
      ui(new Ui_MainWindow),
      exitAction(nullptr),
      showAction(nullptr),
      trayIcon(nullptr),
      trayMenu(nullptr)
{
    register_record_metatypes();
    ui->setupUi(this);
    setWindowTitle(tr("ResStr_AppName"));
    setWindowFlags(Qt::FramelessWindowHint);
    ui->menuBar->hide();
    ui->statusBar->hide();
    ui->mainToolBar->hide();
    ui->label_logo->hide();

    // The columns are status, name, toner and drum, as filled in by updatePrinter. Only the name
    // column stretches with the window.
    QHeaderView* header = ui->tableWidget_printers->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    for (int c = 0; c < 4; ++c)
        ui->tableWidget_printers->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft
                                                                            | Qt::AlignVCenter);
    // The status image stays hidden until updateStatus shows text.
    ui->label_status_image->hide();

    createSysTray();

    // The list request goes out only after the connect, so the answer, which is queued into the
    // GUI thread, reaches this window once the event loop runs. Without an interface object, the
    // table stays empty.
    if (gUInterface) {
        connect(gUInterface, &UInterface::cmdResult, this, &MainWindow::cmdResult);
        gUInterface->setCmd(CmdPrinterList, currentPrinter, QVariant());
    }

    // The checkbox is hidden but still wired, so the setting below is written either way.
    ui->autostart->hide();
    connect(ui->autostart, &QCheckBox::clicked, this, &MainWindow::setAutoStart);

    // With no settings file the default is true, but an existing file without the key gives false.
    // Either value is then written back, so the first run creates the file with startup set to
    // true.
    bool startup = true;
    const QString file = settingsFile();
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        QSettings settings(file, QSettings::NativeFormat);
        startup = settings.value(QStringLiteral("startup"), false).toBool();
    }
    setAutoStart(startup);
    ui->autostart->setChecked(startup);

    // The timer period is tickMs.
    connect(&timer, &QTimer::timeout, this, &MainWindow::timeout);
    timer.start(tickMs);
}

MainWindow::~MainWindow()
{
    delete ui;
}

// Without a configuration folder nothing is stored. sync writes the value to the file at once.
void MainWindow::setAutoStart(bool enable)
{
    const QString file = settingsFile();
    if (file.isEmpty())
        return;
    QSettings settings(file, QSettings::NativeFormat);
    settings.setValue(QStringLiteral("startup"), enable);
    settings.sync();
}

void MainWindow::cmdResult(int cmd, int result, QVariant data)
{
    switch (cmd) {
    case CmdPrinterList:
        // A list with a nonzero result is dropped; the worker shown always sends 0.
        if (result == 0) {
            updatePrinter(data);
            updateCurrentPrinterStatus(currentPrinter);
        }
        break;
    case CmdPrinterStatus: {
        // Only a real record reaches the frame; anything else would show as
        // an all-zero record, that is a ready printer.
        if (data.userType() != qMetaTypeId<PrinterInfo_struct>())
            break;
        const PrinterInfo_struct info = data.value<PrinterInfo_struct>();
        const QString name = record_text(info.printer.name);
        // A record with an empty name applies to whichever printer is current.
        if (name.isEmpty() || name == currentPrinter)
            updateStatus(info);
        break;
    }
    default:
        break;
    }
}

void MainWindow::updatePrinter(const QVariant& data)
{
    // If data does not hold a list, value() returns an empty one, which empties the table and
    // clears the current printer.
    printers = data.value<QList<PrinterInfo_struct>>();
    QTableWidget* table = ui->tableWidget_printers;
    int firstConnected = -1;
    int defaultRow = 0;
    {
        // Changing the row count moves the current item; no selection
        // signal may pick a printer while the table is half rebuilt.
        const QSignalBlocker blocker(table);
        // Every cell is replaced on each update, and extra rows are cut off by the new row count.
        table->setRowCount(printers.size());
        printerNames.clear();
        for (int i = 0; i < printers.size(); ++i) {
            const PrinterInfo_struct& info = printers.at(i);
            const Printer_struct& p = info.printer;
            // The name is bounded by strnlen, so a name that fills its whole array is still read
            // within bounds.
            trayModel.addListEntry(QByteArray(p.name, int(strnlen(p.name, sizeof(p.name)))),
                                   p.status, isHidden());
            // The first connected printer wins; otherwise the last default printer is used, and
            // otherwise row 0. For example, A (default, offline) and B (connected) selects B.
            if (p.isConnected && firstConnected < 0)
                firstConnected = i;
            if (p.isDefault)
                defaultRow = i;
            const QString name = record_text(p.name);
            printerNames.append(name);

            const int type = StatusPaser::GetStatusTypeForUI(p.status);
            const QString typeText = StatusPaser::GetStatusTypeString(type);
            const TypeLook look = typeLook(type);

            auto* state = new QTableWidgetItem(tr("%1").arg(typeText));
            state->setForeground(QBrush(look.colour));
            state->setIcon(QIcon(QString::fromLatin1(look.tableIcon)));
            table->setItem(i, 0, state);

            auto* nameItem = new QTableWidgetItem(tr("%1").arg(name));
            nameItem->setForeground(QBrush(Qt::blue));
            nameItem->setToolTip(typeText);
            table->setItem(i, 1, nameItem);

            // A negative level shows "-"; for example, 45 shows "45%".
            table->setItem(i, 2,
                           new QTableWidgetItem(p.tonerLevel < 0 ? QStringLiteral("-")
                                                                 : tr("%1%").arg(p.tonerLevel)));
            table->setItem(i, 3,
                           new QTableWidgetItem(p.drumLevel < 0 ? QStringLiteral("-")
                                                                : tr("%1%").arg(p.drumLevel)));
        }
        // This runs inside the blocker, so re-selecting the current row emits no selection change.
        selectCurrentRowQuietly();
    }

    // This part runs outside the blocker, so the selectRow in setcurrentPrinter may emit a
    // selection change, which sets the same name again.
    if (printerNames.isEmpty()) {
        tqlog("no printers");
        tqlog("\n");
        setcurrentPrinter(QString());
    } else if (printerNames.contains(currentPrinter)) {
        // stays current
    } else {
        setcurrentPrinter(printerNames.at(firstConnected >= 0 ? firstConnected : defaultRow));
    }
}

void MainWindow::selectCurrentRowQuietly()
{
    QTableWidget* table = ui->tableWidget_printers;
    const int row = printerNames.indexOf(currentPrinter);
    if (row >= 0) {
        table->selectRow(row);
    } else {
        // Clearing the current item as well makes a later currentItem() return null.
        table->clearSelection();
        table->setCurrentItem(nullptr);
    }
}

void MainWindow::updateStatus(const PrinterInfo_struct& info)
{
    const StatusFrameView view = statusFrameView(info);
    // When statusFrameView reports no update, the frame keeps what it showed.
    if (!view.update)
        return;
    const TypeLook look = typeLook(view.type);
    ui->label_status_image->setPixmap(QPixmap(QString::fromLatin1(look.frameImage)));
    ui->label_status_string->setText(view.text);
    ui->label_status_image->setVisible(!view.text.isEmpty());
    // The tray icon follows the record's black toner level.
    updateTrayIcon(info.status.TonelStatusLevelK);
}

void MainWindow::updateCurrentPrinterStatus(const QString& name)
{
    tqlog("Enter in MainWindow::updateCurrentPrinterStatus");
    tqlog("\n");
    // Every record with the matching name is applied in turn, so the last one decides what the
    // frame shows.
    for (const PrinterInfo_struct& info : printers) {
        if (record_text(info.printer.name) == name)
            updateStatus(info);
    }
}

// The steps run in this order: remember the name, tell the worker, refresh the frame from the
// cached list, and select the row. An unknown name gives row -1.
void MainWindow::setcurrentPrinter(const QString& name)
{
    currentPrinter = name;
    if (gUInterface)
        gUInterface->setcurrentPrinter(name);
    updateCurrentPrinterStatus(name);
    ui->tableWidget_printers->selectRow(printerNames.indexOf(name));
    tqlog("set current printer:%s", name.toLatin1().constData());
    tqlog("\n");
}

void MainWindow::on_tableWidget_printers_itemSelectionChanged()
{
    QTableWidgetItem* item = ui->tableWidget_printers->currentItem();
    // No current item, as after selectCurrentRowQuietly clears the table, empties the current
    // printer.
    if (!item) {
        setcurrentPrinter(QString());
        return;
    }
    // The name is always read from column 1 of the row, whichever column was clicked.
    QTableWidgetItem* nameItem = ui->tableWidget_printers->item(item->row(), 1);
    setcurrentPrinter(nameItem ? nameItem->text() : QString());
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    // The window has no frame, so a left press anywhere that reaches the window starts a drag; any
    // other button ends one.
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        lastPos = event->globalPos();
    } else {
        dragging = false;
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const QPoint now = event->globalPos();
    // The window moves by the pointer's step since the last event. For example, a move from
    // (100,100) to (110,95) shifts the window by +10, −5.
    const QPoint delta = now - lastPos;
    lastPos = now;
    move(pos() + delta);
}

void MainWindow::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}

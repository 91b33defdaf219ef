// The program's start-up and shutdown sequence, in its fixed order.
#include "app/startup.h"

#include "app/uinterface.h"

#include "status/log/tqlog.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

int lumetray_main(int argc, char** argv)
{
    install_sigint_handler();

    auto app = std::make_unique<QApplication>(argc, argv);
    watch_sigint(app.get());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Images/app.png")));
    QApplication::setQuitOnLastWindowClosed(false);  // closing the window only hides it

    // Chinese whatever the user's locale; a failed load leaves the keys as texts.
    auto translator = std::make_unique<QTranslator>();
    translator->load(QLocale(QLocale::Chinese), QStringLiteral("wex"), QStringLiteral("."),
                     QStringLiteral(":/translations"));
    QApplication::installTranslator(translator.get());

    const QStringList args = QApplication::arguments();

    char folder[1024] = {};
    configFolder(folder);
    if (folder[0] && strlen(folder) + strlen("/marlix") < sizeof(folder)) {
        strcat(folder, "/marlix");
        mkdir(folder, 0775);  // only this one level; failure is ignored
    }

    if (args.contains(QStringLiteral("-autostart")))
        exit(0);
    if (args.contains(QStringLiteral("-test")))
        use_status_thread = false;

    if (enterApp() != 0) {
        tqlog("There has been a same app running!");
        tqlog("\n");
        translator.reset();
        app.reset();
        return 0;
    }

    // Reads the CUPS printers and starts the worker and status threads.
    gUInterface = new UInterface(nullptr);

    // The main window comes here; it is shown unless args holds "-hide".

    const int status = QApplication::exec();

    // Stops the worker and status threads (up to one scan plus one tick)
    // before the lock is released.
    delete gUInterface;
    gUInterface = nullptr;
    exitApp(false);
    translator.reset();
    app.reset();
    return status;
}

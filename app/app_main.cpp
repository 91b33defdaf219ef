// The program's start-up and shutdown sequence, in its fixed order.
#include "app/startup.h"

#include "app/ui/mainwindow.h"
#include "app/interface/uinterface.h"

#include "status/log/tqlog.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

// The resource collection lives in a static library; this reference keeps
// it linked and registers it.
static void register_resources()
{
    Q_INIT_RESOURCE(images);
}

int lumetray_main(int argc, char** argv)
{
    install_sigint_handler();

    auto app = std::make_unique<QApplication>(argc, argv);
    register_resources();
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
    if (folder[0]) {
        const std::string marlix = std::string(folder) + "/marlix";
        mkdir(marlix.c_str(), 0775);  // only this one level; failure is ignored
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

    auto window = std::make_unique<MainWindow>();
    window->setWindowIcon(QIcon(QStringLiteral(":/Images/app.png")));
    if (!args.contains(QStringLiteral("-hide")))
        window->show();

    const int status = QApplication::exec();

    // Stops the worker and status threads before the lock is released; the
    // stop ends the status thread's sleep or device wait at once.
    delete gUInterface;
    gUInterface = nullptr;
    exitApp(false);
    window.reset();
    translator.reset();
    app.reset();
    return status;
}

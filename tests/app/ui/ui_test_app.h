// The application object of a window-side test program, with the program's
// resources registered and, on request, its translator installed exactly as
// start-up installs it.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>

inline void lume_register_resources()
{
    Q_INIT_RESOURCE(images);
}

namespace lume_test {

// One QCoreApplication (or QApplication with `widgets`) per program.
inline QCoreApplication& test_app(bool widgets = false)
{
    static int argc = 1;
    static char name[] = "lume_ui_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = nullptr;
    if (!instance) {
        if (widgets)
            instance = new QApplication(argc, argv);
        else
            instance = new QCoreApplication(argc, argv);
        lume_register_resources();
    }
    return *instance;
}

// True when the label shows exactly the resource image at `path`.
inline bool label_shows(const QLabel* label, const char* path)
{
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    const QImage want = QImage(QString::fromLatin1(path)).convertToFormat(shown.format());
    return !shown.isNull() && shown == want;
}

class InstalledTranslator {
public:
    InstalledTranslator()
    {
        loaded_ = translator_.load(QLocale(QLocale::Chinese), QStringLiteral("wex"),
                                   QStringLiteral("."), QStringLiteral(":/translations"));
        QCoreApplication::installTranslator(&translator_);
    }
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&translator_); }
    bool loaded() const { return loaded_; }

    InstalledTranslator(const InstalledTranslator&) = delete;
    InstalledTranslator& operator=(const InstalledTranslator&) = delete;

private:
    QTranslator translator_;
    bool loaded_ = false;
};

}  // namespace lume_test

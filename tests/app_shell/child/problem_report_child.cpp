// A small program on the real application object whose timer raises an
// exception that nothing catches. With --answer-quit it presses "Quit now"
// in the problem box once the box is up; otherwise the box waits for a
// person (screenshots).
#include "app_shell/app.h"
#include "native/runtime_exception.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char **argv)
{
    ApplicationObject application(argc, argv);
    const bool answerQuit = application.arguments().contains(QStringLiteral("--answer-quit"));
    App app;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Problem report test"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A timer raises an exception in a moment.")));
    window.resize(420, 120);
    window.show();

    QTimer::singleShot(200, &window, [] {
        throw native::RuntimeException(QStringLiteral("raised from a timer"), 7,
                                       QStringLiteral("timer"));
    });

    QTimer answer;
    if (answerQuit) {
        QObject::connect(&answer, &QTimer::timeout, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            const QList<QAbstractButton *> buttons = box->buttons();
            for (QAbstractButton *button : buttons) {
                if (button->text() == QLatin1String("Quit now")) {
                    std::printf("answered: Quit now\n");
                    std::fflush(stdout);
                    button->click();
                    return;
                }
            }
        });
        answer.start(50);
    }
    const int status = application.exec();
    std::printf("event loop ended\n");
    return status == 0 ? 3 : status;
}

// SPDX-License-Identifier: MIT
// The floor for start-up and memory: a bare Qt Widgets window with the same
// kinds of widgets as Swellguard's (a list, a stack of six text edits, a media
// player with audio output, a tray icon) and nothing else.
// floor_window [ALARM_FILE]: with a file, the player plays it once for 5 s,
// 4 s after the window is shown (as the program's test alarm plays its own),
// so that memory after an alarm compares too.
#include <QApplication>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QMediaPlayer>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *list = new QListWidget(&window);
    list->addItems({"1", "2", "3", "4", "5", "6"});
    layout->addWidget(list);
    auto *stack = new QStackedWidget(&window);
    for (int i = 0; i < 6; ++i)
        stack->addWidget(new QTextEdit(stack));
    layout->addWidget(stack, 1);
    QMediaPlayer player;
    QAudioOutput audio;
    player.setAudioOutput(&audio);
    // The same tray icon as Swellguard's: without an icon Qt would not show it.
    QSystemTrayIcon tray(QIcon("images/tremvale-logo.png"), &window);
    tray.show();
    window.setWindowTitle("Floor");
    window.resize(1000, 950);
    window.show();
    if (argc > 1) {
        const QUrl alarm = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
        QTimer::singleShot(4000, &player, [&player, alarm] {
            player.setSource(alarm);
            player.play();
        });
        QTimer::singleShot(9000, &player, &QMediaPlayer::stop);
    }
    return app.exec();
}

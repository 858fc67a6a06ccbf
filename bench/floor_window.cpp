// SPDX-License-Identifier: MIT
// The floor for start-up and memory: a bare Qt Widgets window with the same
// kinds of widgets as Swellguard's (a list, a stack of six text edits, a tray
// icon), no media of any kind, and nothing else.
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextEdit>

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
    // The same tray icon as Swellguard's: without an icon Qt would not show it.
    QSystemTrayIcon tray(QIcon("images/tremvale-logo.png"), &window);
    tray.show();
    window.setWindowTitle("Floor");
    window.resize(1000, 950);
    window.show();
    return app.exec();
}

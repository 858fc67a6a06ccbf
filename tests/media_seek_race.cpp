// SPDX-License-Identifier: MIT
// media_seek_race ALARM_FILE: loads the alarm once, with the threads of Qt
// 6.4's GStreamer back end held so that they meet in the order that freezes
// setSource(): the thread in setSource() waits, inside the pipeline's change
// to PAUSED, until the streaming thread has linked the audio output (so the
// pipeline sets the output to PAUSED as a new child, and the seek that
// follows passes through it), and the streaming thread, in the back end's
// pad-added handler, waits 2 s before it sets the output's state (so the
// seek comes first). Prints "returned" once setSource() returns, then the
// media status it reaches, and exits 0. Built twice: with the program's media
// corrections and without them (tst_media_seek runs both).
#include <QAudioOutput>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

using SetState = int (*)(void *element, int state);

constexpr int state_paused = 3; // GST_STATE_PAUSED

// Each hold happens once, from setSource() on.
std::atomic<bool> hold_loader{false};
std::atomic<bool> hold_streaming{false};
std::atomic<bool> output_linked{false};
QThread *main_thread = nullptr;

SetState real_set_state()
{
    static const SetState function = [] {
        void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        return library ? reinterpret_cast<SetState>(dlsym(library, "gst_element_set_state"))
                       : SetState(nullptr);
    }();
    return function;
}

bool from_library(const void *address, const char *name)
{
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, name) != nullptr;
}

} // namespace

// Calls of gst_element_set_state() from other libraries come here first.
extern "C" __attribute__((visibility("default"))) int gst_element_set_state(void *element,
                                                                            int state)
{
    const SetState set_state = real_set_state();
    if (!set_state)
        return 0; // GST_STATE_CHANGE_FAILURE
    if (state != state_paused)
        return set_state(element, state);
    const void *caller = __builtin_return_address(0);
    if (QThread::currentThread() != main_thread) {
        // The streaming thread, in the back end's pad-added handler: the
        // output is in the pipeline and linked; its state comes late, after
        // the thread in setSource() has set the pipeline's new children to
        // PAUSED and has gone on to its seek.
        if (from_library(caller, "libgstreamermediaplugin") && hold_streaming.exchange(false)) {
            output_linked = true;
            QThread::msleep(2000);
        }
        return set_state(element, state);
    }
    const int result = set_state(element, state);
    // setSource(), inside the pipeline's change to PAUSED: the decoder has
    // started; the pipeline's change goes on once the output is linked, so
    // that the pipeline sets the output's state too (as a child added while
    // it changes).
    if (from_library(caller, "libgstplayback") && hold_loader.exchange(false)) {
        for (int waited = 0; !output_linked && waited < 3000; waited += 5)
            QThread::msleep(5);
    }
    return result;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    main_thread = QThread::currentThread();
    if (argc < 2) {
        std::fprintf(stderr, "usage: media_seek_race ALARM_FILE\n");
        return 2;
    }
    QMediaPlayer player;
    QAudioOutput audio;
    player.setAudioOutput(&audio);
    QObject::connect(
        &player, &QMediaPlayer::mediaStatusChanged, &app, [&app](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia) {
                std::printf("status %s\n",
                            status == QMediaPlayer::LoadedMedia ? "loaded" : "invalid");
                app.quit();
            }
        });
    hold_loader = true;
    hold_streaming = true;
    player.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    std::printf("returned\n");
    std::fflush(stdout);
    QTimer::singleShot(10000, &app, [&app] {
        std::printf("status none\n");
        app.quit();
    });
    app.exec();
    player.setSource(QUrl());
    return 0;
}

// SPDX-License-Identifier: MIT
// The program's stand-in for gst_message_parse_tag(): the one the media
// plugin loaded at run time finds, and, to every caller but that plugin,
// GStreamer's own behaviour (a reference of the caller's own to the message's
// tag list), so that GStreamer's other users release what they are given
// exactly once.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

#include <dlfcn.h>

extern "C" void gst_message_parse_tag(void *message, void **tag_list);

namespace {

// What the test calls of GStreamer, from the library itself (no headers of
// its own are installed for the build).
struct Gstreamer {
    void *library = nullptr;
    void (*init)(int *, char ***) = nullptr;
    void *(*tag_list_new_empty)() = nullptr;
    void *(*message_new_tag)(void *, void *) = nullptr;
    void *(*mini_object_ref)(void *) = nullptr;
    void (*mini_object_unref)(void *) = nullptr;

    template <typename F> void find(F &function, const char *name)
    {
        function = reinterpret_cast<F>(dlsym(library, name));
    }
};

// A mini object's reference count: GstMiniObject starts with its GType and
// then the count.
int refcount(void *object)
{
    struct MiniObjectHead {
        size_t type;
        int refcount;
    };
    return __atomic_load_n(&static_cast<MiniObjectHead *>(object)->refcount, __ATOMIC_SEQ_CST);
}

} // namespace

class TestMediaTags : public QObject {
    Q_OBJECT

    Gstreamer gst;

private Q_SLOTS:
    void initTestCase()
    {
        gst.library = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!gst.library)
            QSKIP("GStreamer is not installed");
        gst.find(gst.init, "gst_init");
        gst.find(gst.tag_list_new_empty, "gst_tag_list_new_empty");
        gst.find(gst.message_new_tag, "gst_message_new_tag");
        gst.find(gst.mini_object_ref, "gst_mini_object_ref");
        gst.find(gst.mini_object_unref, "gst_mini_object_unref");
        QVERIFY(gst.init && gst.tag_list_new_empty && gst.message_new_tag && gst.mini_object_ref &&
                gst.mini_object_unref);
        gst.init(nullptr, nullptr);
    }

    void cleanupTestCase()
    {
        if (gst.library)
            dlclose(gst.library);
    }

    void programDefinitionIsTheOneFound()
    {
        // A library loaded later (the media plugin) binds to the first
        // definition in the global scope: it must be the program's.
        QCOMPARE(dlsym(RTLD_DEFAULT, "gst_message_parse_tag"),
                 reinterpret_cast<void *>(&gst_message_parse_tag));
        Dl_info info{};
        QVERIFY(dladdr(dlsym(RTLD_DEFAULT, "gst_message_parse_tag"), &info) != 0);
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    void otherCallersGetTheirOwnReference()
    {
        void *list = gst.tag_list_new_empty();
        QVERIFY(list);
        gst.mini_object_ref(list);                          // the test's own, to look at the count
        void *message = gst.message_new_tag(nullptr, list); // takes one reference
        QVERIFY(message);
        QCOMPARE(refcount(list), 2);

        void *parsed = nullptr;
        gst_message_parse_tag(message, &parsed);
        QCOMPARE(parsed, list);
        QCOMPARE(refcount(list), 3); // the caller's, the message's, the test's
        gst.mini_object_unref(parsed);
        QCOMPARE(refcount(list), 2);

        gst.mini_object_unref(message);
        QCOMPARE(refcount(list), 1); // the message let go of its reference
        gst.mini_object_unref(list);
    }
};

QTEST_GUILESS_MAIN(TestMediaTags)
#include "tst_media_tags.moc"

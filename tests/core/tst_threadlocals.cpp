#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr quint64 kPattern = 0x5a5a'1234'8765'a5a5ULL;

// A thread_local whose destructor tells whether its storage still held what it put there: on
// freed memory, as mingw-w64's emulated TLS once gave it, the allocator has written into it.
struct Witness
{
    std::array<quint64, 16> words;
    Witness() { words.fill(kPattern); }
    ~Witness()
    {
        s_intact.store(std::all_of(words.cbegin(), words.cend(), [](quint64 word) { return word == kPattern; }));
        s_destroyed.store(true);
    }
    void touch() { words[3] = kPattern; }

    static inline std::atomic<bool> s_intact{false};
    static inline std::atomic<bool> s_destroyed{false};
};

thread_local Witness t_witness;

void reset()
{
    Witness::s_intact.store(false);
    Witness::s_destroyed.store(false);
}

// What the window's jobs do on their workers: a pattern matched, which gives the thread Qt's
// own thread_local, and ours touched.
void work()
{
    static const QRegularExpression tag(u"<[^\\n]+?>"_s);
    QString text = u"<td>1</td>"_s.repeated(200);
    text.remove(tag);
    t_witness.touch();
}

} // namespace

class TestThreadLocals : public QObject
{
    Q_OBJECT
private slots:
    void destroyedIntactOnAStdThread()
    {
        reset();
        std::thread(work).join();
        QVERIFY(Witness::s_destroyed.load());
        QVERIFY2(Witness::s_intact.load(), "the thread_local was destroyed on freed memory");
    }

    // The window's workers are QThreads, which end through another path than std::thread.
    void destroyedIntactOnAQThread()
    {
        reset();
        std::unique_ptr<QThread> thread(QThread::create(work));
        thread->start();
        QVERIFY(thread->wait());
        // On Linux the wait ends before the thread's own destructors have run.
        QTRY_VERIFY_WITH_TIMEOUT(Witness::s_destroyed.load(), 60000);
        QVERIFY2(Witness::s_intact.load(), "the thread_local was destroyed on freed memory");
    }
};

QTEST_GUILESS_MAIN(TestThreadLocals)
#include "tst_threadlocals.moc"

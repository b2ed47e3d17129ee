// The yardstick of the start-up benchmark (bench/startup_time): a bare Qt
// window, shown as soon as the application exists. Prints
// "startup <ms> ms main window on screen" to standard error at its first
// paint, counted from the CLOCK_MONOTONIC time in nanoseconds held by
// TAVILON_STARTUP_TRACE, as the program's own start-up trace does, and then
// waits to be ended.

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class Window : public QLabel {
public:
    Window() : QLabel(QStringLiteral("bare window")) {}

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const char* origin = std::getenv("TAVILON_STARTUP_TRACE");
            const long long start = origin ? std::atoll(origin) : 0;
            const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
            std::fprintf(stderr, "startup %8.1f ms main window on screen\n", (ns - start) / 1e6);
            std::fflush(stderr);
        }
        return QLabel::event(e);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(400, 300);
    window.show();
    return app.exec();
}

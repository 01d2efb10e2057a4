// The yardstick of the window's start-up: a bare Qt window of the skin's size (frameless,
// translucent, painting nothing) in a program that links Qt Widgets only. Prints
// "first-frame-ns N" (the wall clock) once its first frame has been painted, and ends.
#include <time.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class BareWindow : public QWidget {
  public:
    BareWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(1357, 719);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (painted_)
            return;
        painted_ = true;
        QTimer::singleShot(0, this, [] {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("first-frame-ns %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

  private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // "--share-gl": with the OpenGL context sharing that a program using the web engine sets.
    if (argc > 1 && QString(argv[1]) == "--share-gl")
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    BareWindow window;
    window.show();
    return application.exec();
}

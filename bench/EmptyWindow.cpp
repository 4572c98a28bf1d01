// The floor for start-up time and memory: a Qt Widgets program that shows one
// empty window of the size of ZARVO's, built with the same compiler flags and
// the same first-frame probe as the benchmark's build of ZARVO's main.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(70, 175);
    window.show();
    return app.exec();
}

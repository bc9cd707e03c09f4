// The application object around a window that misbehaves, for the real-X tests of how the program
// ends: "ignore-close" makes a window that refuses to close, "throw" a window whose handler throws
// once it is shown (the application's error box then opens).
#include "Application.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <stdexcept>

namespace {
bool IgnoreClose = false;
bool Throw = false;

class TProbeForm : public QWidget {
public:
    TProbeForm()
    {
        setWindowTitle(QStringLiteral("Probe"));
        resize(300, 200);
    }

protected:
    void closeEvent(QCloseEvent* Event) override
    {
        if (IgnoreClose)
            Event->ignore();
    }

    void showEvent(QShowEvent*) override
    {
        if (Throw)
            QTimer::singleShot(0, this,
                [this] { Raise([](TObject*) { throw std::runtime_error("the probe's handler failed"); }, this); });
    }
};

TProbeForm* ProbeForm = nullptr;
} // namespace

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    IgnoreClose = argc > 1 && std::strcmp(argv[1], "ignore-close") == 0;
    Throw = argc > 1 && std::strcmp(argv[1], "throw") == 0;
    Application->CreateForm(ProbeForm);
    return Application->Run();
}

#include "Application.h"

#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <exception>

TApplication *Application = nullptr;

TApplication::TApplication(int &argc, char **argv)
    : FQtApp(argc, argv)
{
    Application = this;
}

TApplication::~TApplication()
{
    FForms.clear();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    QCoreApplication::setApplicationName(QStringLiteral("epitrochoid"));
}

int TApplication::Run()
{
    for (auto &create : FPendingForms)
        FForms.push_back(create());
    FPendingForms.clear();
    if (FForms.empty())
        return 0;
    FForms.front()->show();
    return QApplication::exec();
}

void TApplication::HandleException(const QString &Message)
{
    if (OnException)
        OnException(Message);
    else
        ShowException(Message);
}

void TApplication::ShowException(const QString &Message)
{
    // Repeats of the message while its box is still open (a drag raises one per move) are merged.
    if (FExceptionBox && FExceptionBox->text() == Message)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(Message));
    if (FExceptionBox)
        FExceptionBox->close();
    // Non-modal: a modal box would run a nested loop in the middle of the user's drag.
    auto *box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                                Message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    FExceptionBox = box;
}

static void ReportException(const QString &Message)
{
    if (Application)
        Application->HandleException(Message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(Message));
}

void Raise(const TNotifyEvent &Event, TObject *Sender)
{
    if (!Event)
        return;
    try {
        Event(Sender);
    } catch (const std::exception &e) {
        ReportException(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportException(QStringLiteral("Unknown exception"));
    }
}

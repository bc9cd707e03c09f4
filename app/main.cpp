#include "Application.h"
#include "Identity.h"
#include "OpenCommands.h"
#include "Unit1.h"

#include <QTimer>

// The picture to open, named on the command line: the first argument left once Qt has taken its
// own options, other than one that looks like an option ("--" ends them); none without one.
static QString FileArgument(const QStringList &Arguments)
{
    bool options = true;
    for (const QString &argument : Arguments.mid(1)) {
        if (options && argument == QLatin1String("--"))
            options = false;
        else if (!options || !argument.startsWith(QLatin1Char('-')))
            return argument;
    }
    return {};
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    SetProgramIdentity(application);
    Application->Initialize();
    Application->CreateForm(Form1);
    // Once the loop runs, the form exists; the file opens right after its first picture.
    if (const QString file = FileArgument(QCoreApplication::arguments()); !file.isEmpty())
        QTimer::singleShot(0, [file] { Form1->OpenCommands->OpenAfterFirstPicture(file); });
    return Application->Run();
}

#include "Application.h"
#include "Identity.h"
#include "Unit1.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    SetProgramIdentity(application);
    Application->Initialize();
    Application->CreateForm(Form1);
    return Application->Run();
}

#include "Identity.h"

#include "Application.h"

void SetProgramIdentity(TApplication &Application)
{
    SetProgramName();
    // The forms are written in Simplified Chinese.
    Application.FormsLanguage = QStringLiteral("zh_CN");
}

void SetProgramName()
{
    // The launcher is epitrochoid.desktop, the icon epitrochoid in the icon theme and in the
    // window icon's renders built in (:/icons/epitrochoid-<size>.png).
    const QString id = QStringLiteral("epitrochoid");
    QCoreApplication::setApplicationName(id);
    QCoreApplication::setApplicationVersion(QStringLiteral(EPITROCHOID_VERSION));
    QGuiApplication::setDesktopFileName(id);
}

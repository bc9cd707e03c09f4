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
    // The launcher is epitrochoid.desktop, and the icon is "epitrochoid" both in the icon theme and
    // in the built-in window icon images (:/icons/epitrochoid-<size>.png).
    const QString id = QStringLiteral("epitrochoid");
    QCoreApplication::setApplicationName(id);
    QCoreApplication::setApplicationVersion(QStringLiteral(EPITROCHOID_VERSION));
    QGuiApplication::setDesktopFileName(id);
}

#pragma once

// The form with its first picture, for the tests of saving it, and what they look at afterwards.

#include "FormFixture.h"
#include "PictureCommands.h"

#include <QImage>
#include <QMessageBox>

// The message box the window shows; none if no box is shown.
inline QMessageBox *MessageBox(QWidget &Form)
{
    const auto boxes = Form.findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes)
        if (box->isVisible())
            return box;
    return nullptr;
}

// The pixels alone, whatever the image's format and device-pixel ratio.
inline QImage Pixels(QImage Image)
{
    Image.setDevicePixelRatio(1);
    return Image.convertToFormat(QImage::Format_RGB32);
}

// A form shown at its default size with its first picture, as the start-up tick leaves it.
struct TSaveFixture : TFixture {
    TSaveFixture()
        : TFixture(TPictures::Painted)
    {
        Show();
        Form.Button2Click(nullptr);
    }
    TPictureCommands &Commands() { return *Form.PictureCommands; }
    bool Save(const QString &FileName, TPictureCommands::TFileType Type = TPictureCommands::PngAsOnScreen)
    {
        return Commands().SavePicture(FileName, Type);
    }
    // The reason the save's message box gives, the box closed; empty if none is shown.
    QString Failure()
    {
        QMessageBox *box = MessageBox(Form);
        if (!box)
            return {};
        const QString text = box->text();
        box->close();
        return text;
    }
};

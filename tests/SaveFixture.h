#pragma once

// The form with its first picture, for the tests of saving it.

#include "FormFixture.h"
#include "PictureCommands.h"

#include <QMessageBox>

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
        for (QMessageBox *box : Form.findChildren<QMessageBox *>())
            if (box->isVisible()) {
                const QString text = box->text();
                box->close();
                return text;
            }
        return {};
    }
};

#pragma once

// The form on Qt's offscreen platform, observed through a recording canvas.

#include "RecordingCanvas.h"
#include "Unit1.h"

#include <QTest>

#include <algorithm>
#include <array>

// A form whose pictures go to a recorder, or stay on its paint box for a test of the pixels;
// the start-up tick is left out unless a test runs it.
struct TFixture {
    using TCall = TRecordingCanvas::TCall;
    enum class TPictures { Recorded, Painted };

    explicit TFixture(TPictures Pictures = TPictures::Recorded)
    {
        Form.Timer1->SetInterval(0);
        if (Pictures == TPictures::Recorded)
            Form.PaintBox1->SetCanvas(&Canvas);
    }
    // Shows the form as the active window, so that the window's shortcuts reach it.
    void Show()
    {
        Form.show();
        Form.activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(&Form);
    }
    int Scenes() const
    {
        return int(std::count_if(
            Canvas.Entries.begin(), Canvas.Entries.end(), [](const auto &e) { return e.Call == TCall::BeginScene; }));
    }
    // The calls of the last scene only.
    std::vector<TRecordingCanvas::TEntry> LastScene() const
    {
        auto begin = std::find_if(
            Canvas.Entries.rbegin(), Canvas.Entries.rend(), [](const auto &e) { return e.Call == TCall::BeginScene; });
        return {begin.base() - 1, Canvas.Entries.end()};
    }
    TForm1 Form;
    TRecordingCanvas Canvas {714, 514};
};

inline TTrackBar *Slider(TForm1 &Form, int Index)
{
    return std::array {Form.TrackBar1, Form.TrackBar2, Form.TrackBar3}[Index - 1];
}
inline TLabel *ValueLabel(TForm1 &Form, int Index)
{
    return std::array {Form.Label4, Form.Label5, Form.Label6}[Index - 1];
}
inline double Parameter(const TForm1 &Form, int Index)
{
    return std::array {Form.a, Form.b, Form.c}[Index - 1];
}

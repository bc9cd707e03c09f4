#pragma once

#include "Canvas.h"

#include <functional>
#include <stdexcept>
#include <vector>

// A canvas that draws nothing and logs every call, with the stroke as it was at the call.
class TRecordingCanvas : public TCanvas {
public:
    enum class TCall { BeginScene, EndScene, ClearRect, DrawLine };
    struct TEntry {
        TCall Call;
        TStrokeBrush Stroke;
        TRectF Rect{};
        TAlphaColor Color = 0;
        TPointF Pt1{}, Pt2{};
        float Opacity = 0;
    };

    TRecordingCanvas(int Width, int Height) : FWidth(Width), FHeight(Height) {}

    bool BeginScene() override
    {
        Log({TCall::BeginScene, Stroke});
        if (OnBeginScene)
            OnBeginScene();
        return true;
    }
    void EndScene() override { Log({TCall::EndScene, Stroke}); }
    void ClearRect(const TRectF &Rect, TAlphaColor Color) override { Log({TCall::ClearRect, Stroke, Rect, Color}); }
    void DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity) override
    {
        if (ThrowOnLine && Lines().size() + 1 == size_t(ThrowOnLine))
            throw std::runtime_error("canvas failure");
        Log({TCall::DrawLine, Stroke, {}, 0, Pt1, Pt2, Opacity});
    }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }

    std::vector<TEntry> Lines() const
    {
        std::vector<TEntry> lines;
        for (const TEntry &entry : Entries)
            if (entry.Call == TCall::DrawLine)
                lines.push_back(entry);
        return lines;
    }

    std::vector<TEntry> Entries;
    std::function<void()> OnBeginScene;   // to look at the world as a redraw starts
    int ThrowOnLine = 0;                  // throw instead of drawing line n (from 1), if set

private:
    void Log(TEntry Entry) { Entries.push_back(Entry); }
    int FWidth;
    int FHeight;
};

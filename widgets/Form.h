#pragma once

#include "Component.h"

#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class TForm;

enum class TFormPosition { Default, ScreenCenter };
enum class TAlignLayout { None, Right, Client };

// One component of a form's layout. Positions are relative to the parent's top-left; a size
// of 0 x 0 stands for the class's default size.
struct TComponentDef {
    // Built with Field(): the component's name, and a function that creates the component and
    // sets the form's member that refers to it.
    struct TField {
        const char *Name;
        std::function<QObject *(TForm &Form, QWidget *Parent)> Create;
        QSize DefaultSize;
    };
    TField Component;
    const char *Parent;
    QRect Bounds;
    TAlignLayout Align = TAlignLayout::None;
    int TabOrder = -1;
    bool Visible = true;
    QList<std::pair<const char *, QVariant>> Properties;   // set through Qt's property system
    QList<std::pair<const char *, const char *>> Events;   // event name, handler name
};

// The layout of the window itself.
struct TFormDef {
    const char *Name;
    QString Caption;
    QSize ClientSize;
    TFormPosition Position = TFormPosition::Default;
    QList<std::pair<const char *, const char *>> Events;
};

// A form's event handlers by name. A layout binds events to these names; loading fails if a layout
// names a handler that is not in the table.
template <class TFormClass>
using THandlerTable = std::vector<std::pair<const char *, void (TFormClass::*)(TObject *Sender)>>;

// A top-level window whose components are created from a layout. It positions its Right and
// Client aligned children on every resize. When first shown, it centres itself on the screen if
// the layout asks for it and the window system lets programs place their windows (Wayland does
// not), and gives the keyboard focus to the first control in its tab order. If no installed font
// can show its texts, the first form loaded prints a warning once to stderr. Assistive
// technologies see it as a window (an AT-SPI frame) named after its caption.
class TForm : public QWidget, public TComponent {
public:
    TForm();

    void setVisible(bool Visible) override;

    template <class TFormClass, class TControl>
    static TComponentDef::TField Field(const char *Name, TControl *TFormClass::*Reference)
    {
        return {Name,
                [Reference](TForm &Form, QWidget *Parent) {
                    auto *control = new TControl(Parent);
                    static_cast<TFormClass &>(Form).*Reference = control;
                    return control;
                },
                DefaultSizeOf<TControl>()};
    }

    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnCreate" ? &OnCreate : nullptr; }
    TNotifyEvent OnCreate;

private:
    template <class TControl>
    static constexpr QSize DefaultSizeOf()
    {
        if constexpr (requires { TControl::DefaultSize; })
            return TControl::DefaultSize;
        else
            return {};   // not a control, so it has no default size
    }

protected:
    // Creates the components, sets their properties, binds their events (last, so that no
    // handler runs while the layout loads), then raises OnCreate.
    template <class TFormClass>
    void Load(const TFormDef &Form, const QList<TComponentDef> &Components, const THandlerTable<TFormClass> &Handlers)
    {
        LoadLayout(Form, Components, [this, &Handlers](const char *Name) -> TNotifyEvent {
            for (const auto &[name, handler] : Handlers)
                if (qstrcmp(name, Name) == 0)
                    return [form = static_cast<TFormClass *>(this), handler = handler](TObject *Sender) {
                        (form->*handler)(Sender);
                    };
            return nullptr;
        });
    }

    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void LoadLayout(const TFormDef &Form, const QList<TComponentDef> &Components,
                    const std::function<TNotifyEvent(const char *Name)> &Handler);
    void AlignControls();
    // Centres the window on its screen's available area. Once the window manager has reported the
    // size of its frame, the frame is included; until then (or without a window manager) only the
    // client area is centred.
    void CentreOnScreen();

    TFormPosition FPosition = TFormPosition::Default;
    bool FPlaced = false;
    // Set when the window was centred before the window manager reported its frame size; the
    // window is centred again, frame included, once the size is known.
    bool FFrameUnknown = false;
    std::vector<std::pair<QWidget *, TAlignLayout>> FAligned;
};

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
    // Built with Field(): the component's name, and how to create it and fill the form's
    // reference to it.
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

// The window itself.
struct TFormDef {
    const char *Name;
    QString Caption;
    QSize ClientSize;
    TFormPosition Position = TFormPosition::Default;
    QList<std::pair<const char *, const char *>> Events;
};

// A form's handlers by name: a layout binds events to these names, and a name that is not
// here fails the load.
template <class TFormClass>
using THandlerTable = std::vector<std::pair<const char *, void (TFormClass::*)(TObject *Sender)>>;

// A top-level window whose components come from a layout. It aligns its Right and Client
// children on every resize and centres itself on the screen when first shown, if asked to and if
// the window system lets a program place its windows (Wayland does not); the first control of
// its tab order then has the keyboard focus. If no installed font can show its texts, the first
// form loaded says so once on stderr. Assistive technologies see it as a window (an AT-SPI
// frame) named by its caption.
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
            return {};   // not a control: no size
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
    // Centres the window on its screen's available area: with the frame a window manager drew
    // around it, once it has said how large that is; until then (and without one) the client area.
    void CentreOnScreen();

    TFormPosition FPosition = TFormPosition::Default;
    bool FPlaced = false;
    // Centred before a window manager could say how large its frame is: centred again, frame
    // included, once it has.
    bool FFrameUnknown = false;
    std::vector<std::pair<QWidget *, TAlignLayout>> FAligned;
};

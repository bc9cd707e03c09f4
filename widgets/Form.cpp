#include "Form.h"

#include "Application.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QGlyphRun>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

static std::logic_error LayoutError(const QString &Message)
{
    return std::logic_error(("Layout: " + Message).toStdString());
}

// Whether Font, or a fallback font the system picks for it, has a glyph for every character of
// Text: when the text is laid out as it will be drawn, no glyph may be the missing-glyph box. With
// no font installed at all, Qt lays text out as boxes from a built-in stand-in font that has no
// font file (it has no "head" table).
static bool FontsCover(const QString &Text, const QFont &Font)
{
    QTextLayout layout(Text, Font);
    layout.beginLayout();
    layout.createLine().setNumColumns(int(Text.size()));
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0u) || run.rawFont().fontTable("head").isEmpty())
            return false;
    return true;
}

// Prints a warning to stderr, once per run, if some of the window's texts cannot be shown (for
// example on a fresh machine without a Chinese font). The program keeps running and the missing
// characters show as boxes.
static void ReportMissingGlyphs(const QWidget &Window)
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;

    QString texts = Window.windowTitle();
    for (const QWidget *child : Window.findChildren<QWidget *>()) {
        if (child->isHidden())
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(child))
            texts += label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(child))
            texts += button->text();
        else if (const auto *group = qobject_cast<const QGroupBox *>(child))
            texts += group->title();
    }
    if (FontsCover(texts, Window.font()))
        return;
    QString missing;
    for (QChar ch : std::as_const(texts))
        if (!missing.contains(ch) && !FontsCover(ch, Window.font()))
            missing += ch;
    std::fprintf(stderr, "No installed font can show \"%s\": the window's texts will show as boxes. "
                         "Install a font for Chinese, such as Debian's fonts-wqy-microhei.\n",
                 qPrintable(missing));
}

namespace {
// Qt presents a plain top-level QWidget as a client area (an AT-SPI "filler"), which screen
// readers skip without announcing a window, so a form reports itself as a window instead.
QAccessibleInterface *FormAccessible(const QString &, QObject *Object)
{
    auto *form = dynamic_cast<TForm *>(Object);
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}
} // namespace

TForm::TForm()
{
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(&FormAccessible), true);
}

void TForm::LoadLayout(const TFormDef &Form, const QList<TComponentDef> &Components,
                       const std::function<TNotifyEvent(const char *Name)> &Handler)
{
    setObjectName(QString::fromUtf8(Form.Name));
    setWindowTitle(Form.Caption);
    resize(Form.ClientSize);
    FPosition = Form.Position;

    QHash<QByteArray, QObject *> byName{{Form.Name, this}};
    std::map<QWidget *, std::vector<std::pair<int, QWidget *>>> tabOrders;   // keyed by parent widget
    for (const TComponentDef &def : Components) {
        auto *parent = qobject_cast<QWidget *>(byName.value(def.Parent));
        if (!parent)
            throw LayoutError(QStringLiteral("%1 has no parent called %2").arg(def.Component.Name, def.Parent));
        if (byName.contains(def.Component.Name))
            throw LayoutError(QStringLiteral("%1 is there twice").arg(def.Component.Name));
        QObject *object = def.Component.Create(*this, parent);
        object->setObjectName(QString::fromUtf8(def.Component.Name));
        byName.insert(def.Component.Name, object);

        if (auto *widget = qobject_cast<QWidget *>(object)) {
            widget->setGeometry(QRect(def.Bounds.topLeft(),
                                      def.Bounds.size().isEmpty() ? def.Component.DefaultSize : def.Bounds.size()));
            widget->setVisible(def.Visible);
            if (def.Align != TAlignLayout::None)
                FAligned.emplace_back(widget, def.Align);
            if (def.TabOrder >= 0 && widget->focusPolicy() != Qt::NoFocus)
                tabOrders[parent].emplace_back(def.TabOrder, widget);
        }
        for (const auto &[name, value] : def.Properties) {
            if (object->metaObject()->indexOfProperty(name) < 0 || !object->setProperty(name, value))
                throw LayoutError(QStringLiteral("%1 has no property %2 taking %3")
                                      .arg(def.Component.Name, name, value.typeName()));
        }
    }

    for (auto &[parent, widgets] : tabOrders) {
        std::stable_sort(widgets.begin(), widgets.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
        for (size_t i = 1; i < widgets.size(); ++i)
            QWidget::setTabOrder(widgets[i - 1].second, widgets[i].second);
    }

    const auto bind = [&Handler](TComponent *component, const char *owner,
                                 const QList<std::pair<const char *, const char *>> &events) {
        for (const auto &[eventName, handlerName] : events) {
            TNotifyEvent *event = component ? component->Event(eventName) : nullptr;
            if (!event)
                throw LayoutError(QStringLiteral("%1 has no event %2").arg(owner, eventName));
            *event = Handler(handlerName);
            if (!*event)
                throw LayoutError(QStringLiteral("there is no handler %1 for %2.%3").arg(handlerName, owner, eventName));
        }
    };
    for (const TComponentDef &def : Components)
        bind(dynamic_cast<TComponent *>(byName.value(def.Component.Name)), def.Component.Name, def.Events);
    bind(this, Form.Name, Form.Events);

    AlignControls();
    // Check once the event loop runs, so that loading fonts to inspect them does not delay the
    // window.
    QTimer::singleShot(0, this, [this] { ReportMissingGlyphs(*this); });
    Raise(OnCreate, this);
}

void TForm::AlignControls()
{
    int right = width();
    for (auto [widget, align] : FAligned)
        if (align == TAlignLayout::Right) {
            widget->setGeometry(right - widget->width(), 0, widget->width(), height());
            right -= widget->width();
        }
    for (auto [widget, align] : FAligned)
        if (align == TAlignLayout::Client)
            widget->setGeometry(0, 0, std::max(0, right), height());
}

void TForm::resizeEvent(QResizeEvent *)
{
    AlignControls();
}

bool TForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // A reparenting window manager reports its frame size when it adopts the window, before
    // showing it, so Qt knows the size by the first expose (or move) event.
    if (FFrameUnknown && Watched == windowHandle() && (Event->type() == QEvent::Expose || Event->type() == QEvent::Move)
        && windowHandle()->frameMargins() != QMargins()) {
        FFrameUnknown = false;
        windowHandle()->removeEventFilter(this);
        CentreOnScreen();
    }
    return QWidget::eventFilter(Watched, Event);
}

void TForm::CentreOnScreen()
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    QRect centred = geometry().marginsAdded(frame);
    centred.moveCenter(screen()->availableGeometry().center());
    setGeometry(centred.marginsRemoved(frame));
}

// A Wayland compositor places every window itself; a client cannot choose the position (and Qt
// warns about some attempts to do so).
static bool CanPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TForm::setVisible(bool Visible)
{
    if (Visible && !FPlaced && FPosition == TFormPosition::ScreenCenter && CanPlaceWindows()) {
        CentreOnScreen();
        FFrameUnknown = true;
    }
    if (Visible && !FPlaced && !focusWidget()) {
        // When the window opens, give the keyboard focus to the first control in the tab order.
        for (QWidget *w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    }
    FPlaced = FPlaced || Visible;
    QWidget::setVisible(Visible);
    if (FFrameUnknown && windowHandle())
        windowHandle()->installEventFilter(this);
}

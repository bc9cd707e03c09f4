// The real program as a screen reader reads it: over AT-SPI, through libatspi (which Orca's
// pyatspi wraps), in a D-Bus session of the test's own with its accessibility bus, while XTest
// moves the controls as a user would.
#include <atspi/atspi.h>   // before Qt's headers: GLib's use names that Qt defines as macros

#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace {
struct TUnref {
    void operator()(gpointer Object) const { g_object_unref(Object); }
};
using TAccessible = std::unique_ptr<AtspiAccessible, TUnref>;

QString Take(gchar *Text)
{
    const QString text = QString::fromUtf8(Text);
    g_free(Text);
    return text;
}

QString Name(AtspiAccessible *Object) { return Take(atspi_accessible_get_name(Object, nullptr)); }
QString RoleName(AtspiAccessible *Object) { return Take(atspi_accessible_get_role_name(Object, nullptr)); }
QString Description(AtspiAccessible *Object) { return Take(atspi_accessible_get_description(Object, nullptr)); }
AtspiRole Role(AtspiAccessible *Object) { return atspi_accessible_get_role(Object, nullptr); }

bool HasState(AtspiAccessible *Object, AtspiStateType State)
{
    std::unique_ptr<AtspiStateSet, TUnref> states(atspi_accessible_get_state_set(Object));
    return states && atspi_state_set_contains(states.get(), State);
}

struct TValue {
    double Current, Minimum, Maximum;
};

std::optional<TValue> Value(AtspiAccessible *Object)
{
    std::unique_ptr<AtspiValue, TUnref> value(atspi_accessible_get_value_iface(Object));
    if (!value)
        return std::nullopt;
    return TValue{atspi_value_get_current_value(value.get(), nullptr),
                  atspi_value_get_minimum_value(value.get(), nullptr),
                  atspi_value_get_maximum_value(value.get(), nullptr)};
}

// The first object below Root, depth first, with this role and name.
TAccessible Find(AtspiAccessible *Root, AtspiRole WantedRole, const QString &WantedName)
{
    const int count = atspi_accessible_get_child_count(Root, nullptr);
    for (int i = 0; i < count; ++i) {
        TAccessible child(atspi_accessible_get_child_at_index(Root, i, nullptr));
        if (!child)
            continue;
        if (Role(child.get()) == WantedRole && Name(child.get()) == WantedName)
            return child;
        if (TAccessible found = Find(child.get(), WantedRole, WantedName))
            return found;
    }
    return nullptr;
}

// Polls Condition, handing libatspi's incoming events and property updates to it in between,
// until it holds or TimeoutMs has passed.
bool Await(const std::function<bool()> &Condition, int TimeoutMs = 10000)
{
    const QDeadlineTimer deadline(TimeoutMs);
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (Condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

// The children of a process, from /proc.
QList<qint64> ChildrenOf(qint64 Pid)
{
    QList<qint64> children;
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(Pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/%1/task/%2/children").arg(Pid).arg(task));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &child : file.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    children << child.trimmed().toLongLong();
    }
    return children;
}

// Whether a process has ended. A zombie has, unless it is this process's own, which is reaped
// here (and is gone then).
bool HasEnded(qint64 Pid)
{
    ::waitpid(pid_t(Pid), nullptr, WNOHANG);
    QFile file(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).split(' ');
    return fields.size() > 2 && fields[1] == "Z" && fields[2].toLongLong() != QCoreApplication::applicationPid();
}

bool Stop(qint64 Pid)
{
    if (Pid <= 0)
        return true;
    ::kill(pid_t(Pid), SIGTERM);
    return Await([Pid] { return HasEnded(Pid); }, 5000);
}

// A desktop session's buses, the test's own: a session bus, and on it the accessibility bus's
// launcher, which starts the accessibility bus and, when first asked, its registry. Nothing is
// shared with the machine's own session: the sockets are in a directory of the test's own.
class TAccessibilityBus {
public:
    TAccessibilityBus()
    {
        // The registry, which the accessibility bus starts detached, and the bus itself once its
        // launcher has ended become this process's children when orphaned: Stop reaps them
        // instead of leaving them to init.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        FSession.start(QStringLiteral("dbus-daemon"),
                       {"--session", "--nofork", "--print-address=1", "--address=unix:dir=" + FRuntimeDir.path()});
        if (!FSession.waitForStarted(5000) || !FSession.waitForReadyRead(5000))
            throw std::runtime_error("dbus-daemon did not start");
        Address = QString::fromUtf8(FSession.readLine().trimmed());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", Address);
        environment.insert("XDG_RUNTIME_DIR", FRuntimeDir.path());   // where the accessibility bus's socket goes
        environment.insert("GSETTINGS_BACKEND", "memory");            // the user's settings stay untouched
        environment.remove("DISPLAY");   // as under Wayland: the bus is found through the session bus only
        FLauncher.setProcessEnvironment(environment);
        FLauncher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FLauncher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {"--launch-immediately"});
        if (!FLauncher.waitForStarted(5000))
            throw std::runtime_error("at-spi-bus-launcher did not start");
    }

    ~TAccessibilityBus()
    {
        Stop();
    }

    // Turns on the screen reader as Orca does: applications that see it start to serve AT-SPI.
    bool EnableScreenReader()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(Address, QStringLiteral("test-session"));
        const bool launched = Await([&] { return bus.interface()->isServiceRegistered("org.a11y.Bus").value(); });
        QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Set");
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
            << QVariant::fromValue(QDBusVariant(true));
        const bool enabled = launched && bus.call(set).type() == QDBusMessage::ReplyMessage;
        QDBusConnection::disconnectFromBus(QStringLiteral("test-session"));
        return enabled;
    }

    // Stops every daemon of the session by its process id: the registry (which the accessibility
    // bus started), the launcher and the accessibility bus it started, and the session bus.
    // True if all of them have ended.
    bool Stop()
    {
        QList<qint64> daemons{RegistryPid};
        bool stopped = ::Stop(RegistryPid);
        RegistryPid = 0;
        if (FLauncher.state() != QProcess::NotRunning) {
            daemons << ChildrenOf(FLauncher.processId());
            FLauncher.terminate();
            stopped = FLauncher.waitForFinished(5000) && stopped;
        }
        for (qint64 pid : daemons)
            stopped = ::Stop(pid) && stopped;
        if (FSession.state() != QProcess::NotRunning) {
            FSession.terminate();
            stopped = FSession.waitForFinished(5000) && stopped;
        }
        // A daemon that ended before its parent is this process's zombie by now: reap it.
        for (qint64 pid : daemons)
            stopped = (pid <= 0 || Await([pid] { return HasEnded(pid); }, 5000)) && stopped;
        return stopped;
    }

    QString Address;
    qint64 RegistryPid = 0;   // known once a client has reached the registry

private:
    QTemporaryDir FRuntimeDir;
    QProcess FSession;
    QProcess FLauncher;
};

// What the program announced, as a screen reader hears it.
struct TEvent {
    QString Type;
    AtspiRole Role;
    QString Source;
    int Detail;
};

// libatspi hands the listener a copy of each event, for the listener to free.
void Record(AtspiEvent *Event, void *Log)
{
    static_cast<QList<TEvent> *>(Log)->append(
        {QString::fromUtf8(Event->type), Role(Event->source), Name(Event->source), Event->detail1});
    g_boxed_free(ATSPI_TYPE_EVENT, Event);
}

const char *const EventTypes[] = {"object:property-change:accessible-value", "object:value-changed",
                                  "object:state-changed:checked"};
} // namespace

class TestAccessibilityX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowIsAFrameHoldingThePanel();
    void slidersTellNameValueAndRange_data();
    void slidersTellNameValueAndRange();
    void sliderMovesAreAnnounced_data();
    void sliderMovesAreAnnounced();
    void valueSetThroughTheInterfaceMovesTheSlider();
    void valueEditorIsAnEditableText();
    void pickersTellTheirColour_data();
    void pickersTellTheirColour();
    void checkBoxTellsItsState();
    void drawingAreaDescribesTheLastPicture();
    void neverVisibleButtonsAreNotPresented();

private:
    TAccessible Control(AtspiRole Role, const QString &Name);
    // Clicks into the drawing area, which takes no focus: keys then go to the window.
    void Activate();
    QPoint PanelPoint(int X, int Y) const { return F->WindowRect.topLeft() + QPoint(546 + X, Y); }
    bool Announced(const QStringList &Types, AtspiRole Role, const QString &Source, int MinimumCount = 1);

    std::unique_ptr<TAccessibilityBus> FBus;
    std::unique_ptr<TProgramSession> F;
    AtspiEventListener *FListener = nullptr;
    QList<TEvent> FEvents;
    TAccessible FApplication;
};

void TestAccessibilityX11::initTestCase()
{
    FBus = std::make_unique<TAccessibilityBus>();
    // This process and every program it starts (XServer::environment() copies this environment)
    // find the accessibility bus through the test's session bus, never the machine's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBus->Address.toUtf8());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("DISPLAY");   // libatspi would look for a bus on that display's root window first
    QVERIFY(FBus->EnableScreenReader());

    QCOMPARE(atspi_init(), 0);
    TAccessible desktop(atspi_get_desktop(0));
    QVERIFY(desktop);
    FBus->RegistryPid = atspi_accessible_get_process_id(desktop.get(), nullptr);
    QVERIFY(FBus->RegistryPid > 0);

    FListener = atspi_event_listener_new(&Record, &FEvents, nullptr);
    for (const char *type : EventTypes)
        QVERIFY(atspi_event_listener_register(FListener, type, nullptr));
}

void TestAccessibilityX11::cleanupTestCase()
{
    if (FListener) {
        for (const char *type : EventTypes)
            atspi_event_listener_deregister(FListener, type, nullptr);
        g_object_unref(FListener);
    }
    atspi_exit();
    QVERIFY(!FBus || FBus->Stop());
}

void TestAccessibilityX11::init()
{
    F = std::make_unique<TProgramSession>();
    QVERIFY(F->Start());
    const qint64 pid = F->Program.processId();
    // The program joins the accessibility bus as its window opens.
    QVERIFY(Await([&] {
        TAccessible desktop(atspi_get_desktop(0));
        const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (int i = 0; i < count; ++i) {
            TAccessible application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
            if (application && atspi_accessible_get_process_id(application.get(), nullptr) == pid
                && atspi_accessible_get_child_count(application.get(), nullptr) > 0) {
                FApplication = std::move(application);
                return true;
            }
        }
        return false;
    }));
    FEvents.clear();
}

void TestAccessibilityX11::cleanup()
{
    FApplication.reset();
    // Serving a screen reader leaves nothing on stderr (nor a sanitizer's report).
    if (F && F->IsRunning())
        QVERIFY(F->ClosesCleanly());
    F.reset();
}

TAccessible TestAccessibilityX11::Control(AtspiRole Role, const QString &Name)
{
    return Find(FApplication.get(), Role, Name);
}

void TestAccessibilityX11::Activate()
{
    F->Client.click(F->WindowRect.topLeft() + QPoint(20, 20));
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));
}

bool TestAccessibilityX11::Announced(const QStringList &Types, AtspiRole Role, const QString &Source, int MinimumCount)
{
    return Await([&] {
        return std::count_if(FEvents.cbegin(), FEvents.cend(), [&](const TEvent &Event) {
                   return Types.contains(Event.Type) && Event.Role == Role && Event.Source == Source;
               }) >= MinimumCount;
    });
}

void TestAccessibilityX11::windowIsAFrameHoldingThePanel()
{
    // The window, and in it the panel, as direct children.
    QCOMPARE(atspi_accessible_get_child_count(FApplication.get(), nullptr), 1);
    TAccessible window(atspi_accessible_get_child_at_index(FApplication.get(), 0, nullptr));
    QCOMPARE(RoleName(window.get()), QString("frame"));
    QCOMPARE(Name(window.get()), QString("Form1"));
    QVERIFY(HasState(window.get(), ATSPI_STATE_SHOWING));
    TAccessible panel = Find(window.get(), ATSPI_ROLE_PANEL, QString("设置"));
    QVERIFY(panel);
    TAccessible parent(atspi_accessible_get_parent(panel.get(), nullptr));
    QCOMPARE(parent.get(), window.get());
}

void TestAccessibilityX11::slidersTellNameValueAndRange_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::newRow("X值") << "X值:" << 15.0 << 0.0 << 30.0;
    QTest::newRow("Y值") << "Y值:" << 20.0 << 1.0 << 100.0;
    QTest::newRow("视距") << "视距:" << 50.0 << 1.0 << 100.0;
}

void TestAccessibilityX11::slidersTellNameValueAndRange()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    TAccessible slider = Control(ATSPI_ROLE_SLIDER, name);
    QVERIFY(slider);
    const std::optional<TValue> values = Value(slider.get());
    QVERIFY(values);
    QCOMPARE(values->Current, value);
    QCOMPARE(values->Minimum, minimum);
    QCOMPARE(values->Maximum, maximum);
}

void TestAccessibilityX11::sliderMovesAreAnnounced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("drag");   // by the mouse, otherwise by keys
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("announcements");   // at least
    // X值 has the focus as the window opens; End takes it to its maximum.
    QTest::newRow("X值 by End") << "X值:" << false << 30.0 << 1;
    // From the left of Y值's track to beyond its right end: the thumb follows all the way.
    QTest::newRow("Y值 by a drag") << "Y值:" << true << 100.0 << 5;
}

void TestAccessibilityX11::sliderMovesAreAnnounced()
{
    QFETCH(QString, name);
    QFETCH(bool, drag);
    QFETCH(double, value);
    QFETCH(int, announcements);
    TAccessible slider = Control(ATSPI_ROLE_SLIDER, name);
    QVERIFY(slider);
    if (drag) {
        F->Client.drag(PanelPoint(20, 98), PanelPoint(180, 98));
    } else {
        Activate();
        F->Client.key("End");
    }
    QVERIFY(Announced({"object:property-change:accessible-value", "object:value-changed"}, ATSPI_ROLE_SLIDER, name,
                      announcements));
    QVERIFY(Await([&] {
        const std::optional<TValue> now = Value(slider.get());
        return now && now->Current == value;
    }));
}

void TestAccessibilityX11::valueSetThroughTheInterfaceMovesTheSlider()
{
    TAccessible slider = Control(ATSPI_ROLE_SLIDER, "Y值:");
    QVERIFY(slider);
    std::unique_ptr<AtspiValue, TUnref> value(atspi_accessible_get_value_iface(slider.get()));
    QVERIFY(value);
    const auto grab = [&] { return F->Client.grab({F->WindowRect.topLeft(), QSize(546, 514)}); };
    // After the first picture: its tick sets b to 0.2 whatever the slider says, and on a loaded
    // machine it may come after the value is set.
    QVERIFY(WaitUntilShown(grab, ExpectedPicture(TPicture()), "value-interface-first"));
    // As Orca sets it: the same path as a drag, so the label, b and the picture follow.
    QVERIFY(atspi_value_set_current_value(value.get(), 25, nullptr));
    QVERIFY(Await([&] { return Control(ATSPI_ROLE_LABEL, "25") != nullptr; }));
    TPicture picture;
    picture.b = 0.25;
    QVERIFY(WaitUntilShown(grab, ExpectedPicture(picture), "value-interface"));
    QCOMPARE(Value(slider.get())->Current, 25.0);
}

void TestAccessibilityX11::valueEditorIsAnEditableText()
{
    TAccessible label = Control(ATSPI_ROLE_LABEL, "15");
    QVERIFY(label);
    QCOMPARE(Description(label.get()), QString("双击输入数值，或在滑块上按回车键或 F2"));
    const QPoint centre = PanelPoint(64 + 50, 24 + 8);
    F->Client.click(centre);
    F->Client.click(centre);
    TAccessible editor;
    QVERIFY(Await([&] { return bool(editor = Control(ATSPI_ROLE_TEXT, "X值")); }));
    QVERIFY(HasState(editor.get(), ATSPI_STATE_EDITABLE));
    QVERIFY(HasState(editor.get(), ATSPI_STATE_FOCUSED));
    F->Client.key("Escape");
    QVERIFY(Await([&] { return Control(ATSPI_ROLE_TEXT, "X值") == nullptr; }));
}

void TestAccessibilityX11::pickersTellTheirColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("colour");
    QTest::newRow("grid") << "网格颜色" << "#FFF8F8FF";
    QTest::newRow("curve") << "绘图颜色" << "#FF8A2BE2";
    QTest::newRow("background") << "背景颜色" << "#FF000000";
}

void TestAccessibilityX11::pickersTellTheirColour()
{
    QFETCH(QString, name);
    QFETCH(QString, colour);
    TAccessible picker = Control(ATSPI_ROLE_PUSH_BUTTON, name);
    QVERIFY(picker);
    QCOMPARE(Description(picker.get()), colour);
}

void TestAccessibilityX11::checkBoxTellsItsState()
{
    TAccessible box = Control(ATSPI_ROLE_CHECK_BOX, QString("是否显示网格"));
    QVERIFY(box);
    QVERIFY(!HasState(box.get(), ATSPI_STATE_CHECKED));
    F->Client.click(PanelPoint(24, 369));
    QVERIFY(Announced({"object:state-changed:checked"}, ATSPI_ROLE_CHECK_BOX, "是否显示网格"));
    QCOMPARE(FEvents.last().Detail, 1);
    QVERIFY(Await([&] { return HasState(box.get(), ATSPI_STATE_CHECKED); }));
}

void TestAccessibilityX11::drawingAreaDescribesTheLastPicture()
{
    TAccessible area = Control(ATSPI_ROLE_FILLER, QString("绘图区"));
    QVERIFY(area);
    // The first picture, then one after each change.
    QVERIFY(Await([&] { return Description(area.get()) == "外旋轮线星形，a = 15，b = 0.2，c = 5，不显示网格"; }));
    Activate();
    F->Client.key("End");
    QVERIFY(Await([&] { return Description(area.get()) == "外旋轮线星形，a = 30，b = 0.2，c = 5，不显示网格"; }));
    F->Client.click(PanelPoint(24, 369));
    QVERIFY(Await([&] { return Description(area.get()) == "外旋轮线星形，a = 30，b = 0.2，c = 5，显示网格"; }));
}

void TestAccessibilityX11::neverVisibleButtonsAreNotPresented()
{
    for (const QString name : {"Button2", "Button3"}) {
        // Absent, or present as neither showing nor visible, which screen readers pass over.
        if (TAccessible button = Control(ATSPI_ROLE_PUSH_BUTTON, name)) {
            QVERIFY2(!HasState(button.get(), ATSPI_STATE_SHOWING), qPrintable(name));
            QVERIFY2(!HasState(button.get(), ATSPI_STATE_VISIBLE), qPrintable(name));
        }
    }
}

QTEST_GUILESS_MAIN(TestAccessibilityX11)
#include "test_accessibility_x11.moc"

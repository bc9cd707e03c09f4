// Copying and the commands that keep the picture, on Qt's offscreen platform: their state before
// the first picture and with no drawing area, the drawing area's menu, and the clipboard's types.
#include "SaveFixture.h"
#include "PictureCommands.h"
#include "PrintCommands.h"
#include "SettingsRecord.h"
#include "TestMain.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>

#include <tuple>
#include <utility>

class TestCopy : public QObject {
    Q_OBJECT
private slots:
    void commandsNeedAPicture();
    void menuShowsTheDrawingAreasActions();
    void copyPutsBothTypesOnTheClipboard();
    void copySettingsPutsTheRecordAsText();
};

void TestCopy::commandsNeedAPicture()
{
    TForm1 form;
    form.Timer1->SetInterval(0);
    form.show();
    TPictureCommands &commands = *form.PictureCommands;
    QCOMPARE(commands.CopyAction->shortcut(), QKeySequence(QKeySequence::Copy));
    QCOMPARE(commands.SaveAction->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(commands.SaveAction->shortcutContext(), Qt::WindowShortcut);
    QCOMPARE(commands.CopySettingsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QCOMPARE(commands.CopySettingsAction->shortcutContext(), Qt::WindowShortcut);
    // Before the first picture.
    QVERIFY(!commands.CopyAction->isEnabled());
    QVERIFY(!commands.CopySettingsAction->isEnabled());
    QVERIFY(!commands.SaveAction->isEnabled());
    form.Button2Click(nullptr);
    QVERIFY(commands.CopyAction->isEnabled());
    QVERIFY(commands.CopySettingsAction->isEnabled());
    QVERIFY(commands.SaveAction->isEnabled());
    // A drawing area of no width: no picture to keep, until it is wide again; its settings are
    // still there.
    form.resize(100, 514);
    QCOMPARE(form.PaintBox1->width(), 0);
    QVERIFY(!commands.CopyAction->isEnabled());
    QVERIFY(!commands.SaveAction->isEnabled());
    QVERIFY(commands.CopySettingsAction->isEnabled());
    form.resize(714, 514);
    QVERIFY(commands.SaveAction->isEnabled());
}

void TestCopy::menuShowsTheDrawingAreasActions()
{
    TSaveFixture f;
    // Another command added to the drawing area shows in the menu too, in order.
    QAction other(QStringLiteral("其他"));
    f.Form.PaintBox1->insertAction(f.Commands().CopyAction, &other);
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    for (const auto &[key, modifiers] : {std::pair {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        f.Form.TrackBar1->setFocus();
        QTest::keyClick(f.Form.TrackBar1, key, modifiers);
        QMenu *menu = f.Form.PaintBox1->Menu();
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->accessibleName(), "绘图区菜单");
        // The undo history's entries come first; then the one added here, the copies and save,
        // and printing after them.
        QCOMPARE(menu->actions(), f.Form.PaintBox1->actions());
        QCOMPARE(menu->actions().mid(menu->actions().size() - 6),
            (QList<QAction *> {&other, f.Commands().CopyAction, f.Commands().CopySettingsAction,
                f.Commands().SaveAction, f.Form.PrintCommands->PrintAction, f.Form.PrintCommands->PreviewAction}));
        QVERIFY(f.Form.PaintBox1->rect().contains(f.Form.PaintBox1->mapFromGlobal(menu->geometry().topLeft())));
        // What a screen reader announces: the menu, each entry's name and shortcut (the AT-SPI
        // bridge gives the accelerator as the entry's key binding).
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
        QCOMPARE(accessible->text(QAccessible::Name), "绘图区菜单");
        QCOMPARE(accessible->childCount(), menu->actions().size());
        for (const auto &[action, name, keys] :
            {std::tuple {f.Commands().CopyAction, "复制图片", QKeySequence(QKeySequence::Copy)},
                {f.Commands().CopySettingsAction, "复制设置", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
                {f.Commands().SaveAction, "图片另存为…", QKeySequence(QKeySequence::Save)}}) {
            QAccessibleInterface *entry = accessible->child(int(menu->actions().indexOf(action)));
            QCOMPARE(entry->role(), QAccessible::MenuItem);
            QCOMPARE(entry->text(QAccessible::Name), name);
            QCOMPARE(entry->text(QAccessible::Accelerator), keys.toString());
        }
        menu->close();
    }
    // A right click on the drawing area.
    QContextMenuEvent click(QContextMenuEvent::Mouse, {10, 10}, f.Form.PaintBox1->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(f.Form.PaintBox1, &click);
    QVERIFY(f.Form.PaintBox1->Menu()->isVisible());
    QCOMPARE(f.Form.PaintBox1->Menu()->actions(), f.Form.PaintBox1->actions());
}

void TestCopy::copyPutsBothTypesOnTheClipboard()
{
    TSaveFixture f;
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    const QImage shown = f.Form.PaintBox1->Picture().convertToFormat(QImage::Format_RGB32);
    // A colour picked since the last redraw is not on the screen yet: nor in what is copied.
    f.Form.ComboColorBox3->SetColor(0xFF336699);
    QTest::keySequence(&f.Form, QKeySequence::Copy);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown);
    QVERIFY(data->data("image/svg+xml").contains("<svg"));
    // The same title and description as a saved PNG: Qt's PNG writer, which serves image/png,
    // writes the image's texts.
    const QImage copied = qvariant_cast<QImage>(data->imageData());
    QCOMPARE(copied.text("Title"), "外旋轮线星形");
    QVERIFY(copied.text("Description").startsWith("a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF"));
    QCOMPARE(copied.text("Software"), "epitrochoid " PROJECT_VERSION);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(copied.save(&buffer, "png"));
    QCOMPARE(QImage::fromData(png, "png").text("Description"), copied.text("Description"));
    // The next redraw changes the picture, not what was copied.
    f.Form.TrackBar1->SetValue(3);
    QVERIFY(f.Form.PaintBox1->Picture().convertToFormat(QImage::Format_RGB32) != shown);
    data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown);
}

// "复制设置": the record of the picture shown, alone, as text; while a save runs too.
void TestCopy::copySettingsPutsTheRecordAsText()
{
    TSaveFixture f;
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    f.Form.TrackBar1->SetValue(12.3f);
    f.Form.CheckBox1->setChecked(true);
    // With the drawing area it is shown in.
    const QByteArray shown = SettingsRecord(f.Form.ShownSettings(), f.Form.PaintBox1->size());
    QVERIFY(shown.endsWith(",\"drawingWidth\":546,\"drawingHeight\":514}"));
    QVERIFY(shown.contains("\"x\":12.3,") && shown.contains("\"grid\":true"));
    // A colour picked since the last redraw is not on the screen yet: nor in what is copied.
    f.Form.ComboColorBox3->SetColor(0xFF336699);
    QTest::keySequence(&f.Form, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList {"text/plain"});
    QCOMPARE(data->text().toUtf8(), shown);

    QTemporaryDir dir;
    QVERIFY(f.Commands().StartSave(dir.filePath("star.png"), TPictureCommands::PngAsOnScreen));
    QVERIFY(!f.Commands().CopyAction->isEnabled());
    QVERIFY(f.Commands().CopySettingsAction->isEnabled());
    f.Form.TrackBar2->SetValue(30);
    f.Commands().CopySettings();
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), SettingsRecord(f.Form.ShownSettings(), f.Form.PaintBox1->size()));
    QTRY_VERIFY(!f.Commands().IsSaving());
}

APPLICATION_TEST_MAIN(TestCopy)
#include "test_copy.moc"

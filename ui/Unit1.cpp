// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "cp1252.h"
#include "fonts.h"
#include "icon.h"
#include "languages.h"

#include <quorvin/calc/convert.h>
#include <quorvin/calc/defaults.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <numeric>

namespace quorvin {

TForm1* Form1 = nullptr;

namespace {

constexpr QPoint kDesignPosition{231, 112};
// Where a first start puts the window; also the place for one stored off every screen.
constexpr QPoint kDefaultPosition{defaults::kLeft, defaults::kTop};
// Below the pointer, so the menu does not open under it; nothing is added across.
constexpr int kMenuDrop = 20;
constexpr int kFormFontHeight = kFormPixelHeight;
constexpr int kLargeFigureHeight = 24;
constexpr int kCaptionGap = 4;
// The platform's drop-down: eight entries at its item height, then a scroll bar.
constexpr int kVisibleEntries = 8;
constexpr int kEntryHeight = 13;
constexpr int kGroupCaptionIndent = 6;
constexpr int kGroupCaptionPad = 2;

void SetCaption(QLabel* label, std::string_view text) {
    label->setText(FromCp1252(text));
}

void SetCaption(QAbstractButton* button, std::string_view text) {
    button->setText(FromCp1252(text));
}

std::string SpokenResult(std::string_view caption, const QString& figure) {
    std::string spoken(SpokenCaption(caption));
    if (!spoken.empty()) {
        spoken += ' ';
    }
    spoken += ToCp1252(figure);
    return spoken;
}

// A menu item's caption with Ctrl+C beside it. Qt leaves the key out of a field's own menu
// when the window has a shortcut on it too, as the window's copy of a figure is.
QString WithCopyKey(const QString& caption) {
    return caption + '\t' + QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText);
}

// A field's right-click menu: Qt's own, with Ctrl+C shown beside Copy.
QMenu* FieldMenu(QLineEdit* field) {
    QMenu* menu = field->createStandardContextMenu();
    const QString copy = QLineEdit::tr("&Copy");
    for (QAction* action : menu->actions()) {
        if (action->text() == copy) {
            action->setText(WithCopyKey(copy));
        }
    }
    return menu;
}

// Lists drop down below the field, at most kVisibleEntries tall, rather than opening over it as
// tall as the screen. A group box is drawn as on the design's platform: an etched frame whose
// top line runs through the middle of the caption, in the plain face; the stock frame is an
// image, and reading it loads every image plugin at the first paint.
class FormStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || box == nullptr) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QFontMetrics& metrics = box->fontMetrics;
        qDrawShadeRect(painter, box->rect.adjusted(0, metrics.height() / 2, 0, 0), box->palette,
                       true);
        if (!box->text.isEmpty()) {
            const QRect caption(box->rect.x() + kGroupCaptionIndent, box->rect.y(),
                                metrics.horizontalAdvance(box->text) + 2 * kGroupCaptionPad,
                                metrics.height());
            painter->fillRect(caption, box->palette.window());
            drawItemText(painter, caption.adjusted(kGroupCaptionPad, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, box->palette,
                         (box->state & State_Enabled) != 0, box->text, QPalette::WindowText);
        }
    }
};

// The program's one style, set before its first widget; the application owns it.
void UseFormStyle() {
    static const bool installed = [] {
        QApplication::setStyle(new FormStyle);
        return true;
    }();
    (void)installed;
}

} // namespace

bool ShowsOnAScreen(const QRect& frame, const QList<QRect>& screens) {
    return std::any_of(screens.begin(), screens.end(),
                       [&frame](const QRect& screen) { return screen.intersects(frame); });
}

FormServices DesktopServices(AccessorFactory settings_store) {
    return {std::move(settings_store), ShowSimpleMessageBox, ShowExceptionBox,
            [] { QCoreApplication::quit(); }};
}

TForm1::TForm1(FormServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    // Before the children exist, so that they are made in the style, face and colours rather
    // than changed to them: a list given a style of its own builds its drop-down at once.
    UseFormStyle();
    setFont(FormFont(kFormFontHeight));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setupUi(this);
    // A title bar without system menu or buttons: the Exit button is the way out.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    move(kDesignPosition);
    setWindowIcon(ProgramIcon());

    Label7->setFont(FormFont(kLargeFigureHeight));

    for (QLabel* figure : {Label5, Label7}) {
        // A figure can be selected from its first press (see eventFilter); it shows so.
        figure->setCursor(Qt::IBeamCursor);
        // Painted over a background of their own, the figures repaint alone on a keystroke
        // instead of with the whole group box beneath them.
        figure->setAutoFillBackground(true);
        figure->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(figure, &QWidget::customContextMenuRequested, this,
                [this, figure](QPoint at) { ShowFigureMenu(figure, at); });
    }
    for (QLineEdit* field : {Edit1, Edit3}) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this,
                [this, field](QPoint at) { ShowFieldMenu(field, at); });
    }
    // Return and Enter press the focused button, as Space does.
    Button1->setAutoDefault(true);
    Button2->setAutoDefault(true);

    Label1->setBuddy(Edit1);
    Label2->setBuddy(ComboBox2);
    Label3->setBuddy(Edit3);

    FillLists();
    BuildMenu();
    ConnectEvents();
}

template <typename Handler>
void TForm1::Guarded(Handler&& handler) {
    // Nothing may unwind through Qt's dispatch: the exception is shown and the next event comes.
    try {
        handler();
    } catch (const std::exception& e) {
        services_.show_exception(ExceptionText(e.what()));
        FocusFirstControl();
    }
}

void TForm1::ShowMessage(const std::string& text) {
    services_.show_message(text);
    FocusFirstControl();
}

void TForm1::FocusFirstControl() {
    // The keyboard order is a ring that starts at Edit1; Qt's chain starts at the first control
    // made, which is Button1.
    QWidget* control = Edit1;
    do {
        if (control->window() == this && (control->focusPolicy() & Qt::TabFocus) != 0 &&
            control->isEnabled() && control->isVisibleTo(this)) {
            // The platform's own move: no field is left by it.
            const QScopedValueRollback<bool> moving(refocusing_, true);
            control->setFocus(Qt::OtherFocusReason);
            // Entered as Tab enters it: the text selected, so typing replaces the number. Qt
            // selects only for a move from the keyboard, and the focus that comes back when a
            // message box closes comes with no such reason.
            if (auto* field = qobject_cast<QLineEdit*>(control)) {
                field->selectAll();
            }
            return;
        }
        control = control->nextInFocusChain();
    } while (control != Edit1);
}

void TForm1::CopyFigure() {
    for (const QLabel* figure : {Label5, Label7}) {
        if (figure->hasSelectedText()) {
            QGuiApplication::clipboard()->setText(figure->selectedText());
            return;
        }
    }
}

void TForm1::MakeSelectable(QLabel* figure, bool selectable) {
    const Qt::TextInteractionFlags flags =
        selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction;
    if (figure->textInteractionFlags() != flags) {
        figure->setTextInteractionFlags(flags);
        // A click on a figure still leaves no field: it takes no focus, like the other labels.
        figure->setFocusPolicy(Qt::NoFocus);
    }
}

void TForm1::ShowFigureMenu(QLabel* figure, QPoint at) {
    if (figure->text().isEmpty()) {
        return;
    }
    // Copy takes the selected part, or the whole figure when nothing is selected. Its caption
    // is Qt's own, so it follows the desktop's language like Qt's other menus.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy =
        menu->addAction(WithCopyKey(QCoreApplication::translate("QWidgetTextControl", "&Copy")));
    connect(copy, &QAction::triggered, this, [figure] {
        QGuiApplication::clipboard()->setText(figure->hasSelectedText() ? figure->selectedText()
                                                                        : figure->text());
    });
    menu->popup(figure->mapToGlobal(at));
}

void TForm1::ShowFieldMenu(QLineEdit* field, QPoint at) {
    QMenu* menu = FieldMenu(field);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(field->mapToGlobal(at));
}

bool TForm1::FigureSelected() const {
    return Label5->hasSelectedText() || Label7->hasSelectedText();
}

void TForm1::FillLists() {
    for (std::size_t i = 0; i < kAudioBitrates.size(); ++i) {
        ComboBox2->addItem(FromCp1252(kAudioBitrates[i]), QVariant::fromValue(i));
    }
    // The language list is sorted; each entry keeps its table index as its data.
    std::array<std::size_t, std::size(kLanguages)> order{};
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        return FromCp1252(kLanguages[a]).compare(FromCp1252(kLanguages[b]), Qt::CaseInsensitive) <
               0;
    });
    for (const std::size_t i : order) {
        ComboBox1->addItem(FromCp1252(kLanguages[i]), QVariant::fromValue(i));
    }
    for (QComboBox* list : {ComboBox1, ComboBox2}) {
        list->setMaxVisibleItems(kVisibleEntries);
        for (int row = 0; row < list->count(); ++row) {
            list->setItemData(row, QSize(0, kEntryHeight), Qt::SizeHintRole);
        }
        // Adding the first item chooses it; the window starts with no entry chosen.
        list->setCurrentIndex(-1);
    }
}

void TForm1::BuildMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    const std::array<QAction**, 4> items = {&N1x74min1, &N1x80min1, &N2x74min1, &N2x80min1};
    const std::array<const char*, 4> names = {"N1x74min1", "N1x80min1", "N2x74min1", "N2x80min1"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* item = PopupMenu1->addAction(FromCp1252(kCdPresets[i].caption));
        item->setObjectName(names[i]);
        item->setData(QVariant::fromValue(i));
        *items[i] = item;
    }
}

template <typename Sender, typename Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TForm1::ConnectEvents() {
    Bind(Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
    Bind(Edit3, &QLineEdit::textChanged, &TForm1::Edit3Change);
    // activated is the user's choice alone; choosing from the program raises nothing.
    Bind(ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Change);
    Bind(ComboBox2, &QComboBox::activated, &TForm1::ComboBox2Change);
    Bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    Bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    Bind(N1x74min1, &QAction::triggered, &TForm1::N1x74min1Click);
    Bind(N1x80min1, &QAction::triggered, &TForm1::N1x80min1Click);
    Bind(N2x74min1, &QAction::triggered, &TForm1::N2x74min1Click);
    Bind(N2x80min1, &QAction::triggered, &TForm1::N2x80min1Click);

    // toggled, not clicked: it comes when the program sets a button on as well as when the
    // user does, and not for a click on the button already on. Only the button on is a tab stop;
    // a mouse press still gives focus to either.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        RadioButton1->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        if (on) {
            Guarded([this] { RadioButton1Click(); });
        }
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        RadioButton2->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        if (on) {
            Guarded([this] { RadioButton2Click(); });
        }
    });

    // Ctrl+C copies a selected figure wherever the focus is; a field keeps the key for its own
    // selection (see eventFilter).
    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    connect(copy, &QAction::triggered, this, &TForm1::CopyFigure);
    addAction(copy);

    for (QWidget* watched : std::initializer_list<QWidget*>{Edit1, Edit3, Button2, ComboBox1,
                                                            ComboBox2, Label5, Label7}) {
        watched->installEventFilter(this);
    }
}

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Only the first activation loads: a closed message box or a return from another
    // application activates the window again.
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        Guarded([this] { FormActivate(); });
        FocusFirstControl();
    }
    return handled;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const bool field = watched == Edit1 || watched == Edit3;
    if (event->type() == QEvent::FocusOut && field && !refocusing_) {
        // A field is left only for another control of this window: not for a pop-up, another
        // application or another window of ours such as a message box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const QWidget* next = QApplication::focusWidget();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
            next != nullptr && next != watched && next->window() == this) {
            if (watched == Edit1) {
                Guarded([this] { Edit1Exit(); });
            } else {
                Guarded([this] { Edit3Exit(); });
            }
        }
    } else if (event->type() == QEvent::MouseMove && watched == Button2) {
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        Guarded([this, position] { Button2MouseMove(position); });
    } else if (event->type() == QEvent::Wheel && (watched == ComboBox1 || watched == ComboBox2) &&
               !static_cast<QWidget*>(watched)->hasFocus()) {
        // The wheel belongs to the control that has the focus, not to the one under the pointer.
        event->ignore();
        return true;
    } else if (event->type() == QEvent::ShortcutOverride && field &&
               static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) &&
               !static_cast<QLineEdit*>(watched)->hasSelectedText() && FigureSelected()) {
        // With nothing selected in the field, Ctrl+C goes to the window's copy of the figure.
        event->ignore();
        return true;
    } else if (event->type() == QEvent::MouseButtonPress &&
               (watched == Label5 || watched == Label7)) {
        // Selecting makes a label lay its text out as a document, which costs more than the
        // rest of a keystroke; so a figure turns selectable only when pressed, and plain again
        // when its text changes. One selection at a time, so Ctrl+C copies the figure chosen
        // last.
        auto* figure = static_cast<QLabel*>(watched);
        MakeSelectable(figure, true);
        MakeSelectable(figure == Label5 ? Label7 : Label5, false);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::Button1Click() {
    if (SaveSettings(x(), y(), inputs_, AudioText(), LanguageText(), services_.settings_store,
                     [this](const std::string& text) { ShowMessage(text); })) {
        services_.terminate();
    }
}

void TForm1::Edit1Exit() {
    LeaveField(Edit1, NumberField::Length);
}

void TForm1::Edit3Exit() {
    LeaveField(Edit3, NumberField::Size);
}

void TForm1::Edit1Change() {
    inputs_ = FieldTextChanged(inputs_, NumberField::Length, ToCp1252(Edit1->text()));
    ShowResults();
}

void TForm1::FormActivate() {
    const std::optional<Settings> stored = LoadSettings(
        inputs_, services_.settings_store, [this](const std::string& text) { ShowMessage(text); });
    if (!stored) {
        return;
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->geometry());
    }
    const QPoint place(stored->left, stored->top);
    move(ShowsOnAScreen(QRect(place, frameGeometry().size()), screens) ? place : kDefaultPosition);
    SetFieldText(Edit1, TextOf(inputs_.LengthMin));
    ChooseEntry(ComboBox2, FindListEntry(kAudioBitrates, stored->audio));
    ComboBox2Change();
    SetFieldText(Edit3, TextOf(inputs_.SizeMB));
    // Tested one after the other: setting the first button on already rewrites PassMode.
    if ((inputs_.PassMode & ModeSinglePass) != 0) {
        RadioButton1->setChecked(true);
    }
    if ((inputs_.PassMode & ModeDoublePass) != 0) {
        RadioButton2->setChecked(true);
    }
    ChooseEntry(ComboBox1, FindListEntry(kLanguages, stored->language));
    ComboBox1Change();
}

void TForm1::Edit3Change() {
    inputs_ = FieldTextChanged(inputs_, NumberField::Size, ToCp1252(Edit3->text()));
    ShowResults();
}

void TForm1::ComboBox1Change() {
    if (const std::optional<std::size_t> language = TableIndex(ComboBox1)) {
        ApplyLanguage(*language);
    }
    ShowResults();
}

void TForm1::Button2Click() {
    PopupMenu1->popup(MenuPoint());
}

void TForm1::Button2MouseMove(QPoint position) {
    pointerAnchor_ = position;
}

void TForm1::N1x74min1Click() {
    ApplyPreset(0);
}

void TForm1::N1x80min1Click() {
    ApplyPreset(1);
}

void TForm1::N2x74min1Click() {
    ApplyPreset(2);
}

void TForm1::N2x80min1Click() {
    ApplyPreset(3);
}

void TForm1::RadioButton2Click() {
    inputs_ = PassModeChosen(inputs_, ModeDoublePass);
    ShowResults();
}

void TForm1::RadioButton1Click() {
    inputs_ = PassModeChosen(inputs_, ModeSinglePass);
    ShowResults();
}

void TForm1::ComboBox2Change() {
    inputs_ = AudioChosen(inputs_, AudioText());
    ShowResults();
}

QPoint TForm1::MenuPoint() const {
    return {x() + Button2->x() + pointerAnchor_.x(),
            y() + Button2->y() + pointerAnchor_.y() + kMenuDrop};
}

void TForm1::ShowResults() {
    const BitrateTexts texts = ComputeVideoBitrate(inputs_, bpsSuffix_, kbpsSuffix_);
    const auto show = [this](QLabel* label, const std::string& text, int height,
                             std::string_view caption) {
        const QString figure = FromCp1252(text);
        if (label->text() != figure) {
            MakeSelectable(label, false);
            FitCaptions({{label, figure}}, height);
        }
        label->setAccessibleName(FromCp1252(SpokenResult(caption, figure)));
    };
    show(Label5, texts.computed, kFormFontHeight, computedCaption_);
    show(Label7, texts.suggested, kLargeFigureHeight, suggestedCaption_);
}

void TForm1::SetFieldText(QLineEdit* field, std::string_view text) {
    // Setting the text a field already holds must raise no change.
    const QString wanted = FromCp1252(text);
    if (field->text() != wanted) {
        field->setText(wanted);
    }
}

void TForm1::LeaveField(QLineEdit* field, NumberField which) {
    FieldLeftOutcome outcome = FieldLeft(inputs_, which, ToCp1252(field->text()));
    inputs_ = outcome.inputs;
    SetFieldText(field, outcome.field_text);
}

void TForm1::ChooseEntry(QComboBox* list, std::optional<std::size_t> table_index) {
    const int row = table_index ? list->findData(QVariant::fromValue(*table_index)) : -1;
    list->setCurrentIndex(row);
}

void TForm1::ApplyLanguage(std::size_t index) {
    const LanguageTable& table = kLanguageTables.at(index);
    SetCaption(Button1, table.button1_caption);
    Button1->setToolTip(FromCp1252(table.button1_hint));
    SetCaption(Button2, table.button2_caption);
    Button2->setToolTip(FromCp1252(table.button2_hint));
    ComboBox1->setToolTip(FromCp1252(table.combo_box1_hint));
    ComboBox2->setToolTip(FromCp1252(table.combo_box2_hint));
    setWindowTitle(FromCp1252(table.form_caption));
    GroupBox1->setTitle(FromCp1252(table.group_box1_caption));
    SetCaption(Label1, table.label1_caption);
    SetCaption(Label2, table.label2_caption);
    SetCaption(Label3, table.label3_caption);
    // The captions of the results reach under the figures by design; they stop short of them.
    // Captions of one kind share one size.
    const int caption_room = Label5->x() - Label4->x() - kCaptionGap;
    FitCaptions({{Label4, FromCp1252(table.label4_caption), caption_room},
                 {Label6, FromCp1252(table.label6_caption), caption_room}},
                kFormFontHeight);
    FitCaptions({{Label9, FromCp1252(VersionLine(table))}}, kFormFontHeight);
    FitCaptions({{RadioButton1, FromCp1252(table.radio_button1_caption)},
                 {RadioButton2, FromCp1252(table.radio_button2_caption)}},
                kFormFontHeight);
    RadioButton1->setToolTip(FromCp1252(table.radio_button1_hint));
    RadioButton2->setToolTip(FromCp1252(table.radio_button2_hint));
    bpsSuffix_ = table.bps_suffix;
    kbpsSuffix_ = table.kbps_suffix;

    // A screen reader names each field and list after its label.
    Edit1->setAccessibleName(FromCp1252(SpokenCaption(table.label1_caption)));
    ComboBox2->setAccessibleName(FromCp1252(SpokenCaption(table.label2_caption)));
    Edit3->setAccessibleName(FromCp1252(SpokenCaption(table.label3_caption)));
    computedCaption_ = table.label4_caption;
    suggestedCaption_ = table.label6_caption;
}

void TForm1::ApplyPreset(std::size_t index) {
    SetFieldText(Edit3, PresetText(index));
}

std::optional<std::size_t> TForm1::TableIndex(const QComboBox* list) {
    if (list->currentIndex() < 0) {
        return std::nullopt;
    }
    return list->currentData().value<std::size_t>();
}

std::string TForm1::AudioText() const {
    const std::optional<std::size_t> entry = TableIndex(ComboBox2);
    return entry ? std::string(kAudioBitrates.at(*entry)) : std::string();
}

std::string TForm1::LanguageText() const {
    const std::optional<std::size_t> entry = TableIndex(ComboBox1);
    return entry ? std::string(kLanguages[*entry]) : std::string();
}

} // namespace quorvin

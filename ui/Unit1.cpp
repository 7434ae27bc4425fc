#include "Unit1.h"

#include "cp1252.h"
#include "fonts.h"
#include "languages.h"

#include <quorvin/calc/convert.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <array>
#include <exception>
#include <numeric>

namespace quorvin {

TForm1* Form1 = nullptr;

namespace {

constexpr QPoint kDesignPosition{231, 112};
// Where a first start puts the window; also the place for one stored off every screen.
constexpr QPoint kDefaultPosition{100, 100};
// Below the pointer, so the menu does not open under it; nothing is added across.
constexpr int kMenuDrop = 20;
constexpr int kFormFontHeight = 11;
constexpr int kLargeFigureHeight = 24;
constexpr int kCaptionGap = 4;

void SetCaption(QLabel* label, std::string_view text) {
    label->setText(FromCp1252(text));
}

void SetCaption(QAbstractButton* button, std::string_view text) {
    button->setText(FromCp1252(text));
}

// A one-line label shrinks its text where the desktop's face is wider than the design's, rather
// than cutting it off.
void FitText(QLabel* label, const QString& text, int pixelHeight, int room) {
    QFont font = FormFont(pixelHeight);
    font.setPixelSize(FittingPixelSize(font, text, room));
    label->setFont(font);
    label->setText(text);
}

// The same for a radio button, whose indicator takes part of its width.
void FitText(QRadioButton* button, const QString& text, int pixelHeight) {
    button->setText(text);
    QFont font = FormFont(pixelHeight);
    const int indicator =
        button->sizeHint().width() - QFontMetrics(button->font()).horizontalAdvance(text);
    font.setPixelSize(FittingPixelSize(font, text, button->width() - indicator));
    button->setFont(font);
}

std::string SpokenResult(std::string_view caption, const QString& figure) {
    std::string spoken(SpokenCaption(caption));
    if (!spoken.empty()) {
        spoken += ' ';
    }
    spoken += ToCp1252(figure);
    return spoken;
}

} // namespace

bool ShowsOnAScreen(const QRect& frame, const QList<QRect>& screens) {
    return std::any_of(screens.begin(), screens.end(),
                       [&frame](const QRect& screen) { return screen.intersects(frame); });
}

FormServices DesktopServices(AccessorFactory settingsStore) {
    return {std::move(settingsStore), ShowSimpleMessageBox, ShowExceptionBox,
            [] { QCoreApplication::quit(); }};
}

TForm1::TForm1(FormServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setupUi(this);
    // A title bar without system menu or buttons: the Exit button is the way out.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    move(kDesignPosition);

    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setFont(FormFont(kFormFontHeight));
    Label5->setFont(FormFont(kFormFontHeight));
    Label7->setFont(FormFont(kLargeFigureHeight));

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
        services_.showException(ExceptionText(e.what()));
    }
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
    // Adding the first item chooses it; the window starts with no entry chosen.
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->setCurrentIndex(-1);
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

void TForm1::ConnectEvents() {
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Guarded([this] { Edit1Change(); }); });
    connect(Edit3, &QLineEdit::textChanged, this, [this] { Guarded([this] { Edit3Change(); }); });
    // activated is the user's choice alone; choosing from the program raises nothing.
    connect(ComboBox1, &QComboBox::activated, this,
            [this] { Guarded([this] { ComboBox1Change(); }); });
    connect(ComboBox2, &QComboBox::activated, this,
            [this] { Guarded([this] { ComboBox2Change(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(N1x74min1, &QAction::triggered, this,
            [this] { Guarded([this] { N1x74min1Click(); }); });
    connect(N1x80min1, &QAction::triggered, this,
            [this] { Guarded([this] { N1x80min1Click(); }); });
    connect(N2x74min1, &QAction::triggered, this,
            [this] { Guarded([this] { N2x74min1Click(); }); });
    connect(N2x80min1, &QAction::triggered, this,
            [this] { Guarded([this] { N2x80min1Click(); }); });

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

    Edit1->installEventFilter(this);
    Edit3->installEventFilter(this);
    Button2->installEventFilter(this);
}

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Only the first activation loads: a closed message box or a return from another
    // application activates the window again.
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        Guarded([this] { FormActivate(); });
    }
    return handled;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == Edit1 || watched == Edit3)) {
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
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::Button1Click() {
    if (SaveSettings(x(), y(), inputs_, AudioText(), LanguageText(), services_.settingsStore,
                     services_.showMessage)) {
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
    const std::optional<Settings> stored =
        LoadSettings(inputs_, services_.settingsStore, services_.showMessage);
    if (!stored) {
        return;
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->geometry());
    }
    const QPoint place(stored->Left, stored->Top);
    move(ShowsOnAScreen(QRect(place, frameGeometry().size()), screens) ? place : kDefaultPosition);
    SetFieldText(Edit1, TextOf(inputs_.LengthMin));
    ChooseEntry(ComboBox2, FindListEntry(kAudioBitrates, stored->Audio));
    ComboBox2Change();
    SetFieldText(Edit3, TextOf(inputs_.SizeMB));
    // Tested one after the other: setting the first button on already rewrites PassMode.
    if ((inputs_.PassMode & ModeSinglePass) != 0) {
        RadioButton1->setChecked(true);
    }
    if ((inputs_.PassMode & ModeDoublePass) != 0) {
        RadioButton2->setChecked(true);
    }
    ChooseEntry(ComboBox1, FindListEntry(kLanguages, stored->Language));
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
    const auto show = [](QLabel* label, const std::string& text, int height,
                         std::string_view caption) {
        const QString figure = FromCp1252(text);
        FitText(label, figure, height, label->contentsRect().width());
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
    SetFieldText(field, outcome.fieldText);
}

void TForm1::ChooseEntry(QComboBox* list, std::optional<std::size_t> tableIndex) {
    const int row = tableIndex ? list->findData(QVariant::fromValue(*tableIndex)) : -1;
    list->setCurrentIndex(row);
}

void TForm1::ApplyLanguage(std::size_t index) {
    const LanguageTable& table = kLanguageTables.at(index);
    SetCaption(Button1, table.button1Caption);
    Button1->setToolTip(FromCp1252(table.button1Hint));
    SetCaption(Button2, table.button2Caption);
    Button2->setToolTip(FromCp1252(table.button2Hint));
    ComboBox1->setToolTip(FromCp1252(table.comboBox1Hint));
    ComboBox2->setToolTip(FromCp1252(table.comboBox2Hint));
    setWindowTitle(FromCp1252(table.formCaption));
    GroupBox1->setTitle(FromCp1252(table.groupBox1Caption));
    SetCaption(Label1, table.label1Caption);
    SetCaption(Label2, table.label2Caption);
    SetCaption(Label3, table.label3Caption);
    // The captions of the results reach under the figures by design; they stop short of them.
    const int captionRoom = Label5->x() - Label4->x() - kCaptionGap;
    FitText(Label4, FromCp1252(table.label4Caption), kFormFontHeight, captionRoom);
    FitText(Label6, FromCp1252(table.label6Caption), kFormFontHeight, captionRoom);
    FitText(Label9, FromCp1252(VersionLine(table)), kFormFontHeight,
            Label9->contentsRect().width());
    FitText(RadioButton1, FromCp1252(table.radioButton1Caption), kFormFontHeight);
    RadioButton1->setToolTip(FromCp1252(table.radioButton1Hint));
    FitText(RadioButton2, FromCp1252(table.radioButton2Caption), kFormFontHeight);
    RadioButton2->setToolTip(FromCp1252(table.radioButton2Hint));
    bpsSuffix_ = table.bpsSuffix;
    kbpsSuffix_ = table.kbpsSuffix;

    // A screen reader names each field and list after its label.
    Edit1->setAccessibleName(FromCp1252(SpokenCaption(table.label1Caption)));
    ComboBox2->setAccessibleName(FromCp1252(SpokenCaption(table.label2Caption)));
    Edit3->setAccessibleName(FromCp1252(SpokenCaption(table.label3Caption)));
    computedCaption_ = table.label4Caption;
    suggestedCaption_ = table.label6Caption;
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

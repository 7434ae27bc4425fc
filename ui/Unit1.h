// SPDX-License-Identifier: MIT
#pragma once

#include "messages.h"
#include "ui_Unit1.h"

#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/rules.h>
#include <quorvin/settings/settings.h>

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// What the window needs from outside; tests hand in recorders and an in-memory store.
struct FormServices {
    AccessorFactory settings_store;
    MessageBoxFunction show_message; // the store's simple message box
    ExceptionDisplay show_exception; // receives the text already completed by ExceptionText
    std::function<void()> terminate; // ends the message loop
};

// The services of the running program: the user's store and the real boxes.
FormServices DesktopServices(AccessorFactory settings_store);

// Whether a window with this frame would show at least in part on one of the screens. A place
// stored on a screen that is gone would otherwise keep the window, and with it the Exit button
// that saves a new place, out of sight at every start.
bool ShowsOnAScreen(const QRect& frame, const QList<QRect>& screens);

// The program's one window. The components come from Unit1.ui; the menu is built here, since
// a form cannot hold a free-standing pop-up menu. What each one is:
// - Edit1: the running time in minutes.
// - ComboBox2: the audio bitrate list.
// - Edit3: the final size in MB.
// - Button2: the CD button, which opens PopupMenu1 with the CD sizes.
// - RadioButton1, RadioButton2: single pass, double pass.
// - Label5, Label7: the figures, in bit/s and, large, in kbit/s.
// - ComboBox1: the language.
// - Button1: Exit, which saves the settings.
// - Label9: the version line.
// - Label1, Label2, Label3 name Edit1, ComboBox2, Edit3; Label4 and Label6 name the figures,
//   inside GroupBox1.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(FormServices services, QWidget* parent = nullptr);

    QMenu* PopupMenu1;
    QAction* N1x74min1;
    QAction* N1x80min1;
    QAction* N2x74min1;
    QAction* N2x80min1;

    void Button1Click();
    void Edit1Exit();
    void Edit3Exit();
    void Edit1Change();
    void FormActivate();
    void Edit3Change();
    void ComboBox1Change();
    void Button2Click();
    void Button2MouseMove(QPoint position);
    void N1x74min1Click();
    void N1x80min1Click();
    void N2x74min1Click();
    void N2x80min1Click();
    void RadioButton2Click();
    void RadioButton1Click();
    void ComboBox2Change();

    const CalcInputs& Inputs() const { return inputs_; }
    QPoint PointerAnchor() const { return pointerAnchor_; }
    // Where Button2Click opens the menu.
    QPoint MenuPoint() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows an exception that escapes a handler in the exception display; the program goes on.
    template <typename Handler>
    void Guarded(Handler&& handler);

    // The store's message box; afterwards the focus goes where the platform puts it.
    void ShowMessage(const std::string& text);
    // Into the first control of the keyboard order that can take it; leaves no field.
    void FocusFirstControl();
    // Copies the selected part of a figure, if any.
    void CopyFigure();
    bool FigureSelected() const;
    void ShowFigureMenu(QLabel* figure, QPoint at);
    void ShowFieldMenu(QLineEdit* field, QPoint at);
    void MakeSelectable(QLabel* figure, bool selectable);
    template <typename Sender, typename Signal>
    void Bind(Sender* sender, Signal signal, void (TForm1::*handler)());
    void ShowResults();
    void SetFieldText(QLineEdit* field, std::string_view text);
    void LeaveField(QLineEdit* field, NumberField which);
    void ChooseEntry(QComboBox* list, std::optional<std::size_t> table_index);
    void ApplyLanguage(std::size_t index);
    void ApplyPreset(std::size_t index);
    void FillLists();
    void BuildMenu();
    void ConnectEvents();
    // The selected entry's index in its table (kAudioBitrates, kLanguages); none when unchosen.
    static std::optional<std::size_t> TableIndex(const QComboBox* list);
    std::string AudioText() const;
    std::string LanguageText() const;

    FormServices services_;
    CalcInputs inputs_;
    QPoint pointerAnchor_;
    std::string bpsSuffix_;
    std::string kbpsSuffix_;
    std::string computedCaption_;
    std::string suggestedCaption_;
    bool activated_ = false;
    bool refocusing_ = false;
};

// The one window of the process while the message loop runs.
extern TForm1* Form1;

} // namespace quorvin

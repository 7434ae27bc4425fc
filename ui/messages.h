// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvin {

// Labels the taskbar button and captions every message box of the program.
inline constexpr char kApplicationTitle[] = "Quorvin";

// Shows the text of an exception that escaped a handler or the start; returns when closed.
using ExceptionDisplay = std::function<void(const std::string& text)>;

// An exception's message as the display shows it: a "." is added unless the message is empty
// or already ends in a character coded at or below "." (such as "." itself, "!", ")" or a
// blank). Windows-1252 bytes above 0x7F count as high codes.
std::string ExceptionText(std::string_view message);

// Where a window with this client size goes so that its frame, title bar included, is centred
// in available; move() places the frame's corner.
QPoint CentredFramePosition(const QRect& available, const QSize& client, const QMargins& frame);

// The settings store's box: the text alone, no icon, centred on the screen, captioned with the
// application title, one OK button that both Enter and Escape press.
std::unique_ptr<QMessageBox> MakeSimpleMessageBox(const std::string& text);
void ShowSimpleMessageBox(const std::string& text);

// The exception display's box: as the simple one, with the error icon.
std::unique_ptr<QMessageBox> MakeExceptionBox(const std::string& text);
void ShowExceptionBox(const std::string& text);

} // namespace quorvin

#pragma once
// Finds the texts of a window that do not show whole, measured in the fonts the window
// really draws with: a caption wider than its control, a control that runs out of the
// one holding it, a line that another line of the same group covers.
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QStyle>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/vcl/Vcl.h"

namespace shelltest {

inline std::string TrimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

inline int TextWidth(const vcl::TControl* control, const std::string& text) {
    return QFontMetrics(control->Widget()->font()).horizontalAdvance(QString::fromStdString(text));
}

inline std::string Described(const vcl::TControl* control) {
    return "'" + TrimmedRight(control->Caption()) + "'";
}

// Room a kind of control needs besides its text (frame, check mark), or -1 for a control
// whose text is not looked at.
inline int Surroundings(const vcl::TControl* control) {
    const QStyle* style = control->Widget()->style();
    if (dynamic_cast<const vcl::TLabel*>(control) != nullptr) {
        return 0;
    }
    if (dynamic_cast<const vcl::TButton*>(control) != nullptr) {
        return 4;
    }
    if (dynamic_cast<const vcl::TCheckBox*>(control) != nullptr ||
        dynamic_cast<const vcl::TRadioButton*>(control) != nullptr) {
        return style->pixelMetric(QStyle::PM_IndicatorWidth) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    }
    if (dynamic_cast<const vcl::TGroupBox*>(control) != nullptr) {
        return 16;
    }
    if (dynamic_cast<const vcl::TEdit*>(control) != nullptr) {
        return 6;
    }
    return -1;
}

inline void CollectCutTexts(const vcl::TWinControl& parent, std::vector<std::string>& cut) {
    struct Line {
        const vcl::TControl* control;
        QRect ink;
    };
    std::vector<Line> lines;
    const int room = parent.Parent() == nullptr ? parent.ClientRect().Width() : parent.Width();
    for (int i = 0; i < parent.ControlCount(); ++i) {
        const vcl::TControl* control = parent.Controls(i);
        if (!control->Visible()) {
            continue;
        }
        if (const auto* holder = dynamic_cast<const vcl::TWinControl*>(control)) {
            CollectCutTexts(*holder, cut);
        }
        if (control->Left() < 0 || control->Left() + control->Width() > room) {
            cut.push_back(Described(control) + " runs out of its parent");
        }
        if (const auto* memo = dynamic_cast<const vcl::TMemo*>(control)) {
            const auto* edit = static_cast<const QPlainTextEdit*>(memo->Widget());
            const int width = edit->viewport()->width() - 2 * edit->document()->documentMargin();
            for (const std::string& text : memo->Lines()->Lines()) {
                if (TextWidth(memo, TrimmedRight(text)) > width) {
                    cut.push_back("memo line '" + text + "' is wider than its memo");
                }
            }
            continue;
        }
        const int surroundings = Surroundings(control);
        if (surroundings < 0) {
            continue;
        }
        const int need = TextWidth(control, TrimmedRight(control->Caption())) + surroundings;
        if (need > control->Width()) {
            cut.push_back(Described(control) + " needs " + std::to_string(need) + " pixels, has " +
                          std::to_string(control->Width()));
        }
        if (dynamic_cast<const vcl::TLabel*>(control) != nullptr && !control->Caption().empty()) {
            const int height = control->Widget()->font().pixelSize();
            lines.push_back({control, QRect(control->Left(), control->Top(), need, height)});
        }
    }
    for (size_t a = 0; a < lines.size(); ++a) {
        for (size_t b = a + 1; b < lines.size(); ++b) {
            if (lines[a].ink.intersects(lines[b].ink)) {
                cut.push_back(Described(lines[a].control) + " and " + Described(lines[b].control) +
                              " cover each other");
            }
        }
    }
}

// Every text of `form` that a user would not see whole (empty: all show whole).
inline std::vector<std::string> CutTexts(const vcl::TForm& form) {
    std::vector<std::string> cut;
    CollectCutTexts(form, cut);
    return cut;
}

}  // namespace shelltest

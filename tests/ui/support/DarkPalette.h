/*
 * Builds a fixed dark QPalette by hand, so the look doesn't depend on the desktop's theme; four
 * base colours fill most roles, and the disabled greys are laid over them last.
 */
#pragma once

#include <QColor>
#include <QPalette>

namespace brenvik::test {

// A dark desktop theme's colours (those of KDE's Breeze Dark).
inline QPalette DarkPalette() {
    QPalette dark;
    const QColor window(42, 46, 50);
    const QColor view(27, 30, 32);
    const QColor button(49, 54, 59);
    const QColor text(252, 252, 252);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, view);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, button);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    // These four shades scale the button colour's brightness and so follow it: its highest
    // channel, 59, becomes about 88 at lighter(150) and 39 at darker(150).
    dark.setColor(QPalette::Light, button.lighter(150));
    dark.setColor(QPalette::Midlight, button.lighter(125));
    dark.setColor(QPalette::Mid, button.darker(120));
    dark.setColor(QPalette::Dark, button.darker(150));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
    dark.setColor(QPalette::HighlightedText, text);
    dark.setColor(QPalette::Link, QColor(29, 153, 243));
    dark.setColor(QPalette::LinkVisited, QColor(155, 89, 182));
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(161, 169, 177));
    // setColor without a group sets a role for active, inactive and disabled alike, so this must
    // come after the calls above, or they would overwrite the grey.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, QColor(161, 169, 177));
    }
    return dark;
}

}  // namespace brenvik::test

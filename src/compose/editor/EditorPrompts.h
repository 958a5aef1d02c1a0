#pragma once

// The questions the editor control asks the user itself: a colour, a link address, a picture
// address. Behind an interface so that tests can answer them; the default shows our own dialogs.

#include <QString>

#include <optional>

class QWidget;

class EditorPrompts
{
public:
    virtual ~EditorPrompts() = default;

    // The chosen colour as 0x00BBGGRR (red in the lowest byte); empty when cancelled.
    virtual std::optional<quint32> chooseColor(QWidget* parent) = 0;
    // The address typed for a link or a picture, starting from `initial`; empty when cancelled.
    virtual std::optional<QString> askLink(QWidget* parent, const QString& initial) = 0;
    virtual std::optional<QString> askImage(QWidget* parent, const QString& initial) = 0;

    // The prompts in use; the real dialogs unless a test installed others.
    static EditorPrompts& instance();
    // Installs `prompts` (not owned); nullptr restores the real dialogs.
    static void setInstance(EditorPrompts* prompts);
};

// The real dialogs.
class QtEditorPrompts : public EditorPrompts
{
public:
    std::optional<quint32> chooseColor(QWidget* parent) override;
    std::optional<QString> askLink(QWidget* parent, const QString& initial) override;
    std::optional<QString> askImage(QWidget* parent, const QString& initial) override;
};

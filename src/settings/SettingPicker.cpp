/*
 * Binds a list of labelled choices to one window setting through a binding object it owns as a
 * child. index() finds the choice that matches the stored value and choose() writes a choice's
 * value. The binding's valueChanged drives indexChanged, which also refreshes symbol.
 */
#include "settings/SettingPicker.h"

#include "core/WindowsSettings.h"

SettingPicker::SettingPicker(WindowsSettings &settings, const QString &name, const QVariant &fallback,
                             const QString &title, QList<Choice> choices, QObject *parent)
    : QObject(parent), m_binding(new WindowsSettingBinding(&settings, name, fallback, this)), m_title(title),
      m_choices(std::move(choices))
{
    connect(m_binding, &WindowsSettingBinding::valueChanged, this, &SettingPicker::indexChanged);
}

SettingPicker::~SettingPicker() = default;

QString SettingPicker::symbol() const
{
    return m_symbolFor ? m_symbolFor(m_binding->value()) : QString();
}

QStringList SettingPicker::labels() const
{
    QStringList all;
    for (const Choice &choice : m_choices)
        all << choice.label;
    return all;
}

int SettingPicker::index() const
{
    const QVariant value = m_binding->value();
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        const QVariant &choice = m_choices.at(i).value;
        // Numbers come back from JSON as doubles: compare them as numbers.
        const bool same = choice.typeId() == QMetaType::QString ? value.toString() == choice.toString()
                                                                : value.toDouble() == choice.toDouble();
        // isValid keeps an unset value from matching: an invalid QVariant gives 0.0 against a
        // choice of 0, and an empty string against an empty string choice.
        if (same && value.isValid())
            return int(i);
    }
    return -1;
}

void SettingPicker::choose(int index)
{
    // Out-of-range indexes, including the -1 that index() reports, are ignored.
    if (index < 0 || index >= m_choices.size())
        return;
    m_binding->setValue(m_choices.at(index).value);
}

#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class WindowsSettingBinding;
class WindowsSettings;

// A picker row bound to one window setting: its choices, their labels and which one
// the stored value is. The default shows until the user chooses.
class SettingPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its section")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString symbol READ symbol NOTIFY indexChanged)
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)

public:
    struct Choice
    {
        QString label;
        QVariant value;
    };

    SettingPicker(WindowsSettings &settings, const QString &name, const QVariant &fallback, const QString &title,
                  QList<Choice> choices, QObject *parent = nullptr);
    ~SettingPicker() override;

    QString title() const { return m_title; }
    // The row's symbol; a picker whose symbol follows its value sets `symbolFor`.
    QString symbol() const;
    void setSymbol(std::function<QString(const QVariant &)> symbolFor) { m_symbolFor = std::move(symbolFor); }
    QStringList labels() const;
    // -1 when the stored value is none of the choices.
    int index() const;
    Q_INVOKABLE void choose(int index);

signals:
    void indexChanged();

private:
    WindowsSettingBinding *m_binding;
    QString m_title;
    QList<Choice> m_choices;
    std::function<QString(const QVariant &)> m_symbolFor;
};

#pragma once

#include <QObject>

class ConverterModel;
class DesktopInhibitor;

// Holds off suspend and logout while the converter's queue runs, saying how many
// files are left ("Converting 3 files"); lets go when the queue ends or is stopped.
class ConversionHold : public QObject
{
    Q_OBJECT

public:
    ConversionHold(const ConverterModel &model, DesktopInhibitor &inhibitor, QObject *parent = nullptr);

    // "Converting 1 file", "Converting 3 files".
    static QString reason(int files);

private:
    void schedule();
    void update();

    const ConverterModel &m_model;
    DesktopInhibitor &m_inhibitor;
    bool m_scheduled = false;
};

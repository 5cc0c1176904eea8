/*
 * Runs a device job on a worker thread behind an application-modal progress dialog. The job
 * reports each step through a callback, which turns it into text in the user's language and queues
 * it to the dialog's thread, so widgets are touched only there. Cancelling only raises a flag,
 * which the job learns from the callback's return value. When the job returns, a queued call joins
 * the thread, hides the dialog and runs the caller's completion function.
 */
#include "gui/app/DeviceJobDialog.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "gui/app/Language.h"

namespace dsptuner {

DeviceJobDialog::DeviceJobDialog(const QString& title, Language& language, QWidget* parent)
    : QProgressDialog(parent), m_language(language) {
    setObjectName(QStringLiteral("deviceJobDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    // Reaching the maximum must neither hide nor reset the dialog; `finish` hides it once the
    // worker is joined.
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setMinimumWidth(420);
    auto* cancel = new QPushButton(language.pick("取消", "Cancel"), this);
    cancel->setAccessibleName(cancel->text());
    setCancelButton(cancel);
    setAccessibleName(title);
    if (auto* bar = findChild<QProgressBar*>()) {
        bar->setAccessibleName(title);
    }
    connect(this, &QProgressDialog::canceled, this, [this] {
        m_cancel = true;
        setLabelText(m_language.pick("正在取消，请稍候……", "Cancelling, please wait…"));
    });
}

DeviceJobDialog::~DeviceJobDialog() {
    // Destroying a joinable std::thread terminates the program, so this blocks until the job
    // returns; the flag asks it to stop at its next progress report.
    m_cancel = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QString DeviceJobDialog::StepText(const DeviceJobProgress& progress, const Language& language) {
    const QString what = QString::fromStdString(progress.what);
    if (language.index() != 0) {
        return what.left(1).toUpper() + what.mid(1);
    }
    // The core's step texts, in Chinese.
    static const struct {
        const char* prefix;
        const char* zh;
    } kSteps[] = {
        {"reading M", "正在读取 M"},
        {"loading M", "正在重新载入 M"},
        {"writing M", "正在写入 M"},
        {"storing into M", "正在保存至 M"},
        {"putting the unsaved working settings back", "正在恢复未保存的当前参数"},
        {"keeping the working settings", "当前参数未改变"},
        {"reading the settings and the remote keys", "正在读取设置和遥控码"},
        {"writing the settings", "正在写入设置"},
        {"writing the remote keys", "正在写入遥控码"},
    };
    // The text after the prefix, such as the mode number, is kept: "writing M3 and checking it"
    // becomes "正在写入 M3 并校验". A step without a matching prefix stays in English.
    for (const auto& step : kSteps) {
        const QString prefix = QString::fromLatin1(step.prefix);
        if (what.startsWith(prefix)) {
            QString rest = what.mid(prefix.size());
            rest.replace(QStringLiteral(" again"), QString());
            rest.replace(QStringLiteral(" and checking it"), QStringLiteral(" 并校验"));
            return QString::fromUtf8(step.zh) + rest;
        }
    }
    return what;
}

void DeviceJobDialog::start(Job job, std::function<void()> done) {
    m_done = std::move(done);
    m_running = true;
    m_cancel = false;
    setRange(0, 1);
    setValue(0);
    setLabelText(m_language.pick("请稍候……", "Please wait…"));
    open();
    QPointer<DeviceJobDialog> self(this);
    const Language* language = &m_language;
    m_thread = std::thread([this, self, language, job = std::move(job)] {
        job([this, self, language](const DeviceJobProgress& p) {
            const QString text = StepText(p, *language);
            QMetaObject::invokeMethod(
                this,
                [self, p, text] {
                    if (self) {
                        self->showStep(p.step, p.steps, text);
                    }
                },
                Qt::QueuedConnection);
            // False tells the job that the user cancelled.
            return !m_cancel.load();
        });
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) {
                    self->finish();
                }
            },
            Qt::QueuedConnection);
    });
}

void DeviceJobDialog::showStep(int step, int steps, const QString& text) {
    setRange(0, steps);
    // The bar counts completed steps: during step 3 of 9 it stands at 2, and only `finish` fills
    // it.
    setValue(step - 1);
    // A step already queued must not overwrite the cancelling text.
    if (!m_cancel) {
        setLabelText(QStringLiteral("%1/%2  %3").arg(step).arg(steps).arg(text));
    }
}

void DeviceJobDialog::finish() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = false;
    setValue(maximum());
    hide();
    if (m_done) {
        // Moved out first, so the callback can call `start` again without its new `m_done` being
        // lost.
        auto done = std::move(m_done);
        done();
    }
}

}  // namespace dsptuner

// Paint cost of the curve editor: a full repaint with 15 bands (one selected, one hovered) into an
// offscreen image at two sizes, and one drag step (recompute the dragged band, repaint).
// Needs the Qt offscreen platform; the program sets it when nothing else is chosen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "gui/controls/EqCurveEditor.h"

namespace {

dsptuner::EqCurveEditor* MakePanel(int width, int height) {
    auto* panel = new dsptuner::EqCurveEditor;
    panel->resize(width, height);
    panel->show();
    panel->SelectEqSet(0);
    for (int b = 0; b < 15; ++b) {
        panel->SetBandGain(b, (b % 5) - 2.0);
        panel->SetBandQ(b, 1.0 + b * 0.2);
    }
    panel->setSelectedBand(10);
    const QPointF at = panel->markerPosition(6);
    QMouseEvent move(QEvent::MouseMove, at, panel->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    return panel;
}

void BM_EqCurveEditorPaint(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    dsptuner::EqCurveEditor* panel = MakePanel(w, h);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    panel->render(&image);  // builds the cached grid once
    for (auto _ : state) {
        panel->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    delete panel;
}
BENCHMARK(BM_EqCurveEditorPaint)
    ->Args({1280, 400})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

void BM_EqCurveEditorDragStep(benchmark::State& state) {
    dsptuner::EqCurveEditor* panel = MakePanel(1920, 1080);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    panel->render(&image);
    double hz = 1000;
    for (auto _ : state) {
        hz = hz > 4000 ? 1000 : hz * 1.01;
        panel->SetBandFrequency(10, hz);  // what one drag move does: recompute the band
        panel->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    delete panel;
}
BENCHMARK(BM_EqCurveEditorDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

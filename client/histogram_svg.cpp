/*
 * Draws one fragment's distribution as a small SVG: bars scaled to the tallest bin, a shaded band
 * for mean ± sd, an axis labelled at both ends, and a line at the structure's value. The x range
 * spans the bins, widened so the value stays in view. A fragment without bins gets a framed box
 * that says so.
 */
#include "client/histogram_svg.h"

#include <algorithm>
#include <cstdio>

#include "client/geometry_check.h"

namespace quarnelle::client {

namespace {

// These are sizes in SVG units; the margins leave a plot 308 wide and 86 high.
constexpr double kWidth = 320;
constexpr double kHeight = 120;
constexpr double kLeft = 6;
constexpr double kRight = 6;
constexpr double kTop = 14;
constexpr double kBottom = 20;  // room for the axis' figures

// Every coordinate and size is written with two decimals: 14.5 becomes "14.50".
std::string Number(double figure) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", figure);
    return text;
}

// The description serves both as the accessible label and as the title.
std::string Open(const std::string& description) {
    return "<svg class=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
           Number(kWidth) + " " + Number(kHeight) + "\" width=\"" + Number(kWidth) +
           "\" height=\"" + Number(kHeight) + "\" role=\"img\" aria-label=\"" + description +
           "\"><title>" + description + "</title>";
}

}  // namespace

std::string HistogramSvg(const Fragment& fragment) {
    const std::string value = ValueText(fragment, fragment.value);
    if (!fragment.distribution || fragment.distribution->counts.empty()) {
        std::string svg = Open("no distribution in the result");
        svg += "<rect class=\"frame\" x=\"0.5\" y=\"0.5\" width=\"" + Number(kWidth - 1) +
               "\" height=\"" + Number(kHeight - 1) + "\"/>";
        svg += "<text class=\"empty\" x=\"" + Number(kWidth / 2) + "\" y=\"" + Number(kHeight / 2) +
               "\" text-anchor=\"middle\">no distribution" +
               (value.empty() ? std::string() : "; value " + value) + "</text></svg>";
        return svg;
    }
    const Distribution& d = *fragment.distribution;
    const std::size_t bins = d.counts.size();
    double low = d.minimum;
    // This is the right edge of the last bin: a minimum of 1.40 with width 0.02 and 5 bins gives
    // 1.50.
    double high = d.minimum + d.width * static_cast<double>(bins);
    // The value must show even when it lies outside every bin, which is
    // when it matters most.
    if (fragment.value) {
        // One bin width of margin on each side: with bins over 1.40–1.50 and a value of 1.60, high
        // grows to 1.62.
        const double margin = d.width;
        low = std::min(low, *fragment.value - margin);
        high = std::max(high, *fragment.value + margin);
    }
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    // Maps a figure linearly onto the plot, so low lands at x 6 and high at x 314.
    auto x = [&](double figure) { return kLeft + (figure - low) / (high - low) * plotWidth; };
    // The floor of 1 keeps an all-zero histogram from dividing by zero; its bars are drawn flat.
    const double tallest = std::max(1.0, *std::max_element(d.counts.begin(), d.counts.end()));
    const double base = kTop + plotHeight;

    std::string description = "distribution";
    if (fragment.hits) description += " of " + HitsText(fragment.hits) + " hits";
    if (!value.empty()) description += "; value " + value;
    std::string svg = Open(description);
    if (fragment.mean && fragment.sd) {
        // The band is clipped to the drawn range so it never runs past the axis ends.
        const double from = std::max(low, *fragment.mean - *fragment.sd);
        const double to = std::min(high, *fragment.mean + *fragment.sd);
        svg += "<rect class=\"band\" x=\"" + Number(x(from)) + "\" y=\"" + Number(kTop) +
               "\" width=\"" + Number(std::max(0.0, x(to) - x(from))) + "\" height=\"" +
               Number(plotHeight) + "\"><title>mean ± sd</title></rect>";
    }
    for (std::size_t i = 0; i < bins; ++i) {
        const double from = d.minimum + d.width * static_cast<double>(i);
        // Heights are proportional: with a tallest bin of 40, a count of 10 rises 21.5 units from
        // the base.
        const double tall = d.counts[i] / tallest * plotHeight;
        // Each bar leaves a 0.5 gap before the next one, but is never narrower than 0.5, so very
        // narrow bins still show.
        svg += "<rect class=\"bar\" x=\"" + Number(x(from)) + "\" y=\"" + Number(base - tall) +
               "\" width=\"" + Number(std::max(0.5, x(from + d.width) - x(from) - 0.5)) +
               "\" height=\"" + Number(tall) + "\"/>";
    }
    svg += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(base) + "\" x2=\"" +
           Number(kWidth - kRight) + "\" y2=\"" + Number(base) + "\"/>";
    svg += "<text class=\"tick\" x=\"" + Number(kLeft) + "\" y=\"" + Number(kHeight - 5) + "\">" +
           ValueText(fragment, low) + "</text>";
    svg += "<text class=\"tick\" x=\"" + Number(kWidth - kRight) + "\" y=\"" + Number(kHeight - 5) +
           "\" text-anchor=\"end\">" + ValueText(fragment, high) + "</text>";
    if (fragment.value) {
        const double at = x(*fragment.value);
        svg += "<line class=\"value\" x1=\"" + Number(at) + "\" y1=\"" + Number(kTop - 4) +
               "\" x2=\"" + Number(at) + "\" y2=\"" + Number(base) + "\"/>";
        // Past 70% of the width (x above 224), the label goes left of the line so the right edge
        // does not cut it off.
        const bool nearRight = at > kWidth * 0.7;
        svg += "<text class=\"value-label\" x=\"" + Number(nearRight ? at - 3 : at + 3) +
               "\" y=\"" + Number(kTop - 4) + "\"" + (nearRight ? " text-anchor=\"end\"" : "") +
               ">" + value + "</text>";
    }
    return svg + "</svg>";
}

}  // namespace quarnelle::client

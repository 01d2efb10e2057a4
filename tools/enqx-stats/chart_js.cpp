// Chart.js (Debian's libjs-chart.js) built into the program, so that report pages draw offline;
// ENQX_CHART_JS is the file's path, as a string literal.
// One assembler line per string:
// clang-format off
asm(".pushsection .rodata\n"
    ".globl enqx_chart_js_begin\n"
    ".hidden enqx_chart_js_begin\n"
    "enqx_chart_js_begin:\n"
    ".incbin \"" ENQX_CHART_JS "\"\n"
    ".globl enqx_chart_js_end\n"
    ".hidden enqx_chart_js_end\n"
    "enqx_chart_js_end:\n"
    ".byte 0\n"
    ".popsection\n");
// clang-format on

/* Chart.js (Debian's libjs-chart.js) built into the program, for pages that work offline. */
    .section .rodata
    .global enqx_chart_js_begin
    .global enqx_chart_js_end
    .hidden enqx_chart_js_begin
    .hidden enqx_chart_js_end
enqx_chart_js_begin:
    .incbin ENQX_CHART_JS
enqx_chart_js_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits

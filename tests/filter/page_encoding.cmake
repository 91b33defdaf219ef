# Page encoder and filter program tests.
lume_test(NAME filter_page_encoder_test SOURCES page_encoder_test.cpp
          LIBS lume_filter_support khplfilter)
lume_test(NAME filter_rastertokhpl_test SOURCES rastertokhpl_test.cpp
          LIBS lume_filter_support khplfilter TIMEOUT 600)
add_dependencies(filter_rastertokhpl_test rastertokhpl)

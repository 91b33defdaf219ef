# Page encoder and filter program tests.
lume_test(NAME filter_page_encoder_test SOURCES page_encoder_test.cpp
          LIBS lume_filter_support khplfilter)

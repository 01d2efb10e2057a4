# The agreement page and the skin pictures as resource entries (type id file ...), ready for an
# enqx_resource_library of the window. The page's two scripts come from Debian's libjs-jquery and
# libjs-jquery-nicescroll and are copied into the build folder under the names the page loads
# them by; the unpacking writes every entry under the file name given in the comment. The page
# itself comes in the two languages of the language files; the unpacking writes the one chosen.
set(ENQX_JQUERY_SOURCE /usr/share/javascript/jquery/jquery.min.js
    CACHE FILEPATH "jQuery for the agreement page (libjs-jquery)")
set(ENQX_NICESCROLL_SOURCE /usr/share/javascript/jquery-nicescroll/jquery.nicescroll.min.js
    CACHE FILEPATH "NiceScroll for the agreement page (libjs-jquery-nicescroll)")

set(agreement_src ${CMAKE_CURRENT_LIST_DIR})
set(agreement_out ${CMAKE_CURRENT_BINARY_DIR}/agreement)
set(ENQX_AGREEMENT_ENTRIES "")
if(EXISTS ${ENQX_JQUERY_SOURCE} AND EXISTS ${ENQX_NICESCROLL_SOURCE})
  # configure_file re-runs the configuration when a package update changes a script.
  configure_file(${ENQX_JQUERY_SOURCE} ${agreement_out}/jquery.min.js COPYONLY)
  configure_file(${ENQX_NICESCROLL_SOURCE} ${agreement_out}/jquery.nicescroll.js COPYONLY)
  set(ENQX_AGREEMENT_ENTRIES
    JS 1056 ${agreement_out}/jquery.min.js        # jquery.min.js
    JS 1057 ${agreement_out}/jquery.nicescroll.js # jquery.nicescroll.js
    CSS 1058 ${agreement_src}/style.css           # style.css
    PNG 6079 ${agreement_src}/pop.png             # pop.png
    JS 1059 ${agreement_src}/es/agreement.html    # agreement.html, Spanish
    JS 1060 ${agreement_src}/en/agreement.html)   # agreement.html, English
else()
  message(STATUS "jQuery or NiceScroll not found (scripts/install-deps installs libjs-jquery "
                 "and libjs-jquery-nicescroll): the agreement page entries are not available")
endif()

# Every skin picture of resources/skin/, named by its id, and its twice-as-large drawing for
# scale-2 screens from resources/skin-2x/ (type PNG2X, same id).
set(ENQX_SKIN_ENTRIES "")
file(GLOB skin_pictures CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../skin/*.png)
foreach(picture ${skin_pictures})
  get_filename_component(id ${picture} NAME_WE)
  list(APPEND ENQX_SKIN_ENTRIES PNG ${id} ${picture})
endforeach()
set(ENQX_SKIN_2X_ENTRIES "")
file(GLOB skin_2x_pictures CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../skin-2x/*.png)
foreach(picture ${skin_2x_pictures})
  get_filename_component(id ${picture} NAME_WE)
  list(APPEND ENQX_SKIN_2X_ENTRIES PNG2X ${id} ${picture})
endforeach()

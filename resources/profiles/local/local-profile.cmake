# Generates the local build profile in the build folder once: three loopback mirrors
# (127.0.0.1, 127.0.0.2, 127.0.0.3), a test CA with a server certificate for those addresses, a
# random report key and secret, and a test publisher's Ed25519 key pair for signed releases
# (release.key, mode 0600, signs the releases that tests and the demo build; release.pub is built
# into the installer). Nothing of it is committed.
set(ENQX_LOCAL_PROFILE_DIR ${CMAKE_BINARY_DIR}/profiles/local CACHE INTERNAL "")
set(ENQX_LOCAL_MIRROR_PORT 47443 CACHE STRING "HTTPS port of the local profile's mirrors")
set(ENQX_LOCAL_STATS_PORT 47900 CACHE STRING "HTTP port of the local statistics receiver")
set(dir ${ENQX_LOCAL_PROFILE_DIR})
file(MAKE_DIRECTORY ${dir})

find_program(OPENSSL openssl REQUIRED)
if(NOT EXISTS ${dir}/ca.crt OR NOT EXISTS ${dir}/server.crt)
  file(WRITE ${dir}/server.ext
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage=serverAuth\n"
    "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,DNS:localhost\n")
  execute_process(COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650
      -subj "/CN=EnQx Local Test CA" -keyout ${dir}/ca.key -out ${dir}/ca.crt
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${OPENSSL} req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1"
      -keyout ${dir}/server.key -out ${dir}/server.csr
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${OPENSSL} x509 -req -in ${dir}/server.csr -CA ${dir}/ca.crt
      -CAkey ${dir}/ca.key -CAcreateserial -days 3650 -extfile ${dir}/server.ext
      -out ${dir}/server.crt
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
endif()

if(NOT EXISTS ${dir}/release.key OR NOT EXISTS ${dir}/release.pub)
  file(REMOVE ${dir}/release.key ${dir}/release.pub)
  execute_process(COMMAND ${OPENSSL} genpkey -algorithm ed25519 -out ${dir}/release.key
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  file(CHMOD ${dir}/release.key PERMISSIONS OWNER_READ OWNER_WRITE)
  execute_process(COMMAND ${OPENSSL} pkey -in ${dir}/release.key -pubout -out ${dir}/release.pub
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
endif()

# Rewrites the file only when its content changes, so the resources are not rebuilt needlessly.
function(write_if_changed path content)
  file(WRITE ${path}.new "${content}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()

set(base "sp_qx/sp_xzq/")
set(port ${ENQX_LOCAL_MIRROR_PORT})
string(CONCAT server_ini
  "[config]\r\n"
  "domainurl=https://127.0.0.1:${port}/${base}\r\n"
  "domainurl2=https://127.0.0.2:${port}/${base}\r\n"
  "sourceip=https://127.0.0.3:${port}/${base}\r\n"
  "domainurlhttp=https://127.0.0.1:${port}/${base}\r\n"
  "domainurlhttp2=https://127.0.0.2:${port}/${base}\r\n"
  "sourceiphttp=https://127.0.0.3:${port}/${base}\r\n"
  "installPopAddress=http://127.0.0.1:${port}/analyzeinstall.aspx?o=1&g=10403\r\n"
  "downloadPopAddress=https://127.0.0.1:${port}/downloads/client.shtml\r\n")
write_if_changed(${dir}/server.ini "${server_ini}")
write_if_changed(${dir}/channel.ini "[Ruviriri]\r\nvalues=LOCL0001")

if(NOT EXISTS ${dir}/report.ini)
  string(RANDOM LENGTH 32 ALPHABET 0123456789ABCDEF app_key)
  string(RANDOM LENGTH 32 ALPHABET 0123456789ABCDEF app_secret)
  file(WRITE ${dir}/report.ini
    "[report]\r\n"
    "endpoint=http://127.0.0.1:${ENQX_LOCAL_STATS_PORT}/pc/event\r\n"
    "appkey=${app_key}\r\n"
    "secret=${app_secret}\r\n"
    "signpos=7\r\n")
endif()

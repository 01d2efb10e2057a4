# Certificates for the trust tests, made once in the build folder and never committed:
#  - a second CA that the built-in bundle does not hold, with a server certificate for the
#    loopback mirrors signed by it;
#  - a certificate signed by the local profile's CA (which the bundle holds) for another host name.
set(ENQX_TEST_CERTS_DIR ${CMAKE_BINARY_DIR}/test-certs CACHE INTERNAL "")
set(dir ${ENQX_TEST_CERTS_DIR})
set(local_ca ${ENQX_LOCAL_PROFILE_DIR}/ca.crt)
file(MAKE_DIRECTORY ${dir})
find_program(OPENSSL openssl REQUIRED)

if(NOT EXISTS ${dir}/wrong-host.crt OR ${local_ca} IS_NEWER_THAN ${dir}/wrong-host.crt)
  file(WRITE ${dir}/loopback.ext
    "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
    "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,DNS:localhost\n")
  file(WRITE ${dir}/other-host.ext
    "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
    "subjectAltName=DNS:other-host.invalid\n")
  set(ec -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  execute_process(COMMAND ${OPENSSL} req -x509 ${ec} -days 3650 -subj "/CN=EnQx Other Test CA"
      -keyout ${dir}/other-ca.key -out ${dir}/other-ca.crt
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${OPENSSL} req ${ec} -subj "/CN=127.0.0.1"
      -keyout ${dir}/other-server.key -out ${dir}/other-server.csr
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${OPENSSL} x509 -req -in ${dir}/other-server.csr -CA ${dir}/other-ca.crt
      -CAkey ${dir}/other-ca.key -CAcreateserial -days 3650 -extfile ${dir}/loopback.ext
      -out ${dir}/other-server.crt
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${OPENSSL} req ${ec} -subj "/CN=other-host.invalid"
      -keyout ${dir}/wrong-host.key -out ${dir}/wrong-host.csr
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${OPENSSL} x509 -req -in ${dir}/wrong-host.csr -CA ${local_ca}
      -CAkey ${ENQX_LOCAL_PROFILE_DIR}/ca.key -CAcreateserial -CAserial ${dir}/local-ca.srl
      -days 3650 -extfile ${dir}/other-host.ext -out ${dir}/wrong-host.crt
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
endif()

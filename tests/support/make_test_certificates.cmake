# Throwaway TLS certificates for the loopback test server, made afresh by every test run and never
# kept in the repository: a test CA, a server certificate it signs for this machine's names, one
# it signs for another host, and a self-signed one nobody trusts.
#   cmake -DOPENSSL=/usr/bin/openssl -DOUT=folder -P make_test_certificates.cmake
if(NOT OPENSSL OR NOT OUT)
  message(FATAL_ERROR "make_test_certificates.cmake needs -DOPENSSL=... and -DOUT=...")
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

function(openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} WORKING_DIRECTORY "${OUT}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed (${status}):\n${out}${err}")
  endif()
endfunction()

# RSA, which every TLS back end of Qt (OpenSSL, Schannel) takes for a server key.
set(key rsa:2048)
set(server_names "subjectAltName=DNS:localhost,DNS:quotes.example,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1")
set(leaf -addext "basicConstraints=critical,CA:FALSE" -addext "extendedKeyUsage=serverAuth")

openssl(req -x509 -newkey ${key} -nodes -keyout test-ca.key -out test-ca.pem -days 2
  -subj "/CN=Korvesta test CA" -addext "basicConstraints=critical,CA:TRUE"
  -addext "keyUsage=critical,keyCertSign,cRLSign")

set(serial 1)
foreach(name server other)
  math(EXPR serial "${serial} + 1")
  if(name STREQUAL "server")
    set(names "${server_names}")
  else()
    set(names "subjectAltName=DNS:other.example")
  endif()
  openssl(req -new -newkey ${key} -nodes -keyout ${name}.key -out ${name}.csr
    -subj "/CN=Korvesta test ${name}" -addext "${names}" ${leaf})
  openssl(x509 -req -in ${name}.csr -CA test-ca.pem -CAkey test-ca.key -set_serial ${serial}
    -days 2 -copy_extensions copyall -out ${name}.pem)
endforeach()

openssl(req -x509 -newkey ${key} -nodes -keyout stranger.key -out stranger.pem -days 2
  -subj "/CN=Korvesta test stranger" -addext "${server_names}" ${leaf})

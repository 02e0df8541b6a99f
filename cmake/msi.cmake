# Makes the Windows installer: the files to install in a folder of their
# own, wixl's package of installer/quennet.wxs from them, and then, with
# msitools' msibuild, the PATH row, which wixl has no element for, and the
# upgrade of a package of the same version, which wixl before 0.102 cannot
# ask for.
#   cmake -D WIXL=… -D MSIBUILD=… -D VERSION=1.0.0 -D SOURCE=<source tree>
#     -D EXE=<quennet.exe> -D OUTPUT=<file.msi> -P cmake/msi.cmake
foreach(variable WIXL MSIBUILD VERSION SOURCE EXE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "msi.cmake needs -D ${variable}=…")
  endif()
endforeach()

set(files ${OUTPUT}.files)
file(REMOVE_RECURSE ${files})
file(MAKE_DIRECTORY ${files})
file(COPY ${EXE} ${SOURCE}/LICENSE ${SOURCE}/README.md ${SOURCE}/README.ja.md DESTINATION ${files})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${WIXL} --arch x64 --define Version=${VERSION} --output ${OUTPUT}
  ${SOURCE}/installer/quennet.wxs
  WORKING_DIRECTORY ${files} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl could not make ${OUTPUT} (status ${status})")
endif()

# wixl gives each build a product code of its own, and MajorUpgrade's row
# finds only the versions below this one, so a second build of one version
# installed beside the first, and the uninstall of either left the files,
# the PATH and the keys to the other. This row finds this version too, so
# that a reinstall replaces it as a newer version does: attributes 513, the
# features migrated (1) and the maximum included (0x200). The upgrade code
# is the wxs's.
file(READ ${SOURCE}/installer/quennet.wxs wxs)
if(NOT wxs MATCHES "UpgradeCode=\"([0-9A-Fa-f-]+)\"")
  message(FATAL_ERROR "installer/quennet.wxs names no UpgradeCode")
endif()
set(upgrade_code "{${CMAKE_MATCH_1}}")

# The folder goes first on the system's PATH, so that an uninstall takes it
# off whole: Wine's leaves the separator of one put last behind. Nothing else
# is in that folder to hide a program of the system's. "=" sets it on
# install, "-" takes the part it added off on uninstall, "*" is the
# system's; [~] is the value there before.
execute_process(COMMAND ${MSIBUILD} ${OUTPUT}
  -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
  -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[INSTALLDIR];[~]', 'Entries')"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
  -q "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
  -q "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('${upgrade_code}', '', '${VERSION}', 513, 'WIX_UPGRADE_DETECTED')"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR
    "msibuild could not add the PATH and the upgrade to ${OUTPUT} (status ${status})")
endif()
file(REMOVE_RECURSE ${files})

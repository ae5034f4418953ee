<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>AccountLogic</name>
    <message>
        <source>관리자 아이디를 입력하세요.</source>
        <translation>Enter the administrator ID.</translation>
    </message>
    <message>
        <source>관리자 아이디/비밀번호를 변경하려면 새 비밀번호를 입력하세요.</source>
        <translation>To change the administrator ID/password, enter a new password.</translation>
    </message>
    <message>
        <source>비밀번호확인이 일치하지 않습니다.</source>
        <translation>The password confirmation does not match.</translation>
    </message>
    <message>
        <source>관리자 아이디가 너무 깁니다. 39바이트(한글 19자) 이내로 입력하세요.</source>
        <translation>The administrator ID is too long. Enter at most 39 bytes (19 Korean characters).</translation>
    </message>
    <message>
        <source>비밀번호가 너무 깁니다. 79바이트(한글 39자) 이내로 입력하세요.</source>
        <translation>The password is too long. Enter at most 79 bytes (39 Korean characters).</translation>
    </message>
    <message>
        <source>관리자 아이디에 사용할 수 없는 문자가 있습니다.</source>
        <translation>The administrator ID contains a character that cannot be used.</translation>
    </message>
    <message>
        <source>비밀번호에 사용할 수 없는 문자가 있습니다.</source>
        <translation>The password contains a character that cannot be used.</translation>
    </message>
</context>
<context>
    <name>FirmwareLogic</name>
    <message>
        <source>(Current Server Engine Version : %1)</source>
        <translation>(Current Server Engine Version: %1)</translation>
    </message>
    <message>
        <source>flashbin 파일 업로드</source>
        <translation>Upload flashbin file</translation>
    </message>
    <message>
        <source>bin 파일 업로드</source>
        <translation>Upload bin file</translation>
    </message>
    <message>
        <source>Invalid KolmaraQX firmware file.</source>
        <translation>Invalid KolmaraQX firmware file.</translation>
    </message>
    <message>
        <source>Invalid KolmaraQX firmware file. Please select valid firmware file.</source>
        <translation>Invalid KolmaraQX firmware file. Please select a valid firmware file.</translation>
    </message>
    <message>
        <source>Invalid KolmaraQX firmware file. Please select %1 firmware file.</source>
        <translation>Invalid KolmaraQX firmware file. Please select a %1 firmware file.</translation>
    </message>
    <message>
        <source>Invalid KolmaraQX flashbin firmware file. Please select right flashbin firmware file.</source>
        <translation>Invalid KolmaraQX flashbin firmware file. Please select the right flashbin firmware file.</translation>
    </message>
    <message>
        <source>펌웨어를 업로드 하시겠습니까?</source>
        <translation>Upload the firmware?</translation>
    </message>
    <message>
        <source>bin파일 (*.bin);;모든파일(*.*) (*.*)</source>
        <translation>bin files (*.bin);;All files (*.*)</translation>
    </message>
    <message>
        <source>flashbin파일 (*.flashbin);;모든파일(*.*) (*.*)</source>
        <translation>flashbin files (*.flashbin);;All files (*.*)</translation>
    </message>
</context>
<context>
    <name>LoginLogic</name>
    <message>
        <source>서버에 연결할 수 없습니다.</source>
        <translation>Cannot connect to the device.</translation>
    </message>
    <message>
        <source>서버에 연결 중입니다. 잠시만 기다려 주세요.</source>
        <translation>Connecting to the device. Please wait.</translation>
    </message>
    <message>
        <source>로그인 실패입니다. 관리자 아이디 및 비밀번호를 확인하세요.</source>
        <translation>Login failed. Check the administrator ID and password.</translation>
    </message>
</context>
<context>
    <name>NetworkLogic</name>
    <message>
        <source>NTP Server 주소가 너무 깁니다. 39바이트(한글 19자) 이내로 입력하세요.</source>
        <translation>The NTP server address is too long. Enter at most 39 bytes (19 Korean characters).</translation>
    </message>
    <message>
        <source>DDNS ID가 너무 깁니다. 39바이트 이내로 입력하세요.</source>
        <translation>The DDNS ID is too long. Enter at most 39 bytes.</translation>
    </message>
    <message>
        <source>e-mail 주소가 너무 깁니다. 64바이트(한글 32자) 이내로 입력하세요.</source>
        <translation>The e-mail address is too long. Enter at most 64 bytes (32 Korean characters).</translation>
    </message>
    <message>
        <source>Company 이름이 너무 깁니다. UTF-8로 39바이트(한글 13자) 이내로 입력하세요.</source>
        <translation>The company name is too long. Enter at most 39 bytes of UTF-8 (13 Korean characters).</translation>
    </message>
    <message>
        <source>Invalid Mac Address Format. (11:22:33:44:55:66)</source>
        <translation>Invalid MAC address format. (11:22:33:44:55:66)</translation>
    </message>
    <message>
        <source>서버와의 연결상태를 확인하세요.</source>
        <translation>Check the connection to the device.</translation>
    </message>
    <message>
        <source>DDNS ID를 입력하세요.</source>
        <translation>Enter the DDNS ID.</translation>
    </message>
    <message>
        <source>DDNS ID 는 영문자와 숫자로만 구성되어야 합니다.</source>
        <translation>The DDNS ID may contain only letters and digits.</translation>
    </message>
    <message>
        <source>Not allowed character &apos;;&apos;</source>
        <translation>Character not allowed: &apos;;&apos;</translation>
    </message>
    <message>
        <source>Not allowed character &apos;&apos;&apos;</source>
        <translation>Characters not allowed: &apos; / |</translation>
    </message>
    <message>
        <source>네트워크설정을 변경하면 서버를 재부팅해야 합니다. <byte value="xd"/>
계속하시겠습니까?</source>
        <translation>Changing the network settings restarts the device.<byte value="xd"/>
Continue?</translation>
    </message>
    <message>
        <source>TCP Control Port</source>
        <translation>TCP Control Port</translation>
    </message>
    <message>
        <source>Relay Port</source>
        <translation>Relay Port</translation>
    </message>
    <message>
        <source>Web Server Port</source>
        <translation>Web Server Port</translation>
    </message>
    <message>
        <source>Web SSL Port</source>
        <translation>Web SSL Port</translation>
    </message>
    <message>
        <source>%1 값이 잘못되었습니다. 1 ~ 65535 사이의 숫자를 입력하세요.</source>
        <translation>%1 is not valid. Enter a number from 1 to 65535.</translation>
    </message>
</context>
<context>
    <name>ReplyMessages</name>
    <message>
        <source>관리자 아이디/비밀번호가 변경 되었습니다.</source>
        <translation>The administrator ID/password has been changed.</translation>
    </message>
    <message>
        <source>센터아이디가 설정 되었습니다.</source>
        <translation>The view IDs have been saved.</translation>
    </message>
    <message>
        <source>센터아이디 설정이 실패 하였습니다.</source>
        <translation>Saving the view IDs failed.</translation>
    </message>
    <message>
        <source>WOL이 설정 되었습니다.</source>
        <translation>The Wake-on-LAN list has been saved.</translation>
    </message>
    <message>
        <source>WOL이 설정이 실패하였습니다.</source>
        <translation>Saving the Wake-on-LAN list failed.</translation>
    </message>
    <message>
        <source>사용가능한 아이디입니다.</source>
        <translation>This ID is available.</translation>
    </message>
    <message>
        <source>해당 아이디는 이미 사용 중입니다.</source>
        <translation>This ID is already in use.</translation>
    </message>
    <message>
        <source>해당 맥어드레스가 이미 사용 중입니다.</source>
        <translation>This MAC address is already in use.</translation>
    </message>
    <message>
        <source>알 수 없는 에러입니다. 다시 시도하세요.</source>
        <translation>Unknown error. Please try again.</translation>
    </message>
    <message>
        <source>net - 제품 등록 성공입니다., com - 제품 등록 성공입니다.</source>
        <translation>net - product registered., com - product registered.</translation>
    </message>
    <message>
        <source>net - 이미 등록됨., com - 이미 등록됨.</source>
        <translation>net - already registered., com - already registered.</translation>
    </message>
    <message>
        <source>net -  제품 등록 실패입니다., com -  제품 등록 실패입니다.</source>
        <translation>net - product registration failed., com - product registration failed.</translation>
    </message>
    <message>
        <source>net - 이미 등록됨.., com - 제품 등록 성공입니다.</source>
        <translation>net - already registered., com - product registered.</translation>
    </message>
    <message>
        <source>net - 제품 등록 성공입니다., com - 이미 등록됨.</source>
        <translation>net - product registered., com - already registered.</translation>
    </message>
    <message>
        <source>net - 제품 등록 실패입니다., com - 제품 등록 성공입니다.</source>
        <translation>net - product registration failed., com - product registered.</translation>
    </message>
    <message>
        <source>net - 제품 등록 성공입니다., com - 제품 등록 실패입니다.</source>
        <translation>net - product registered., com - product registration failed.</translation>
    </message>
    <message>
        <source>net - 제품 등록 실패입니다., com - 이미 등록됨.</source>
        <translation>net - product registration failed., com - already registered.</translation>
    </message>
    <message>
        <source>net - 이미 등록됨., com - 제품 등록 실패입니다.</source>
        <translation>net - already registered., com - product registration failed.</translation>
    </message>
    <message>
        <source>제품 등록에 실패했습니다.(Unknown Error)</source>
        <translation>Product registration failed. (Unknown Error)</translation>
    </message>
    <message>
        <source>net - DDNS 등록 성공입니다, com - DDNS 등록 성공입니다</source>
        <translation>net - DDNS registered, com - DDNS registered</translation>
    </message>
    <message>
        <source>net - 제품등록이 필요합니다., com - 제품등록이 필요합니다.</source>
        <translation>net - product registration required., com - product registration required.</translation>
    </message>
    <message>
        <source>net - DDNS 등록 성공입니다., com - 제품등록이 필요합니다.</source>
        <translation>net - DDNS registered., com - product registration required.</translation>
    </message>
    <message>
        <source>net - 제품등록이 필요합니다., com - DDNS 등록 성공입니다.</source>
        <translation>net - product registration required., com - DDNS registered.</translation>
    </message>
    <message>
        <source>net - DDNS 등록 성공입니다., com -  이미 등록됨.</source>
        <translation>net - DDNS registered., com - already registered.</translation>
    </message>
    <message>
        <source>net - 이미 등록됨., com - DDNS 등록 성공입니다.</source>
        <translation>net - already registered., com - DDNS registered.</translation>
    </message>
    <message>
        <source>net - DDNS 등록 실패., com - DDNS 등록 실패.</source>
        <translation>net - DDNS registration failed., com - DDNS registration failed.</translation>
    </message>
    <message>
        <source>net - DDNS 등록 성공., com - DDNS 등록 실패.</source>
        <translation>net - DDNS registered., com - DDNS registration failed.</translation>
    </message>
    <message>
        <source>net - 등록 실패., com - DDNS 등록 성공.</source>
        <translation>net - registration failed., com - DDNS registered.</translation>
    </message>
    <message>
        <source>DDNS 등록에 실패했습니다. 다시 시도하세요.</source>
        <translation>DDNS registration failed. Please try again.</translation>
    </message>
    <message>
        <source>Update 실패입니다. - Update 할 수 있는 버전이 아닙니다.</source>
        <translation>Update failed. - This version cannot be updated.</translation>
    </message>
    <message>
        <source>Update서버 연결 실패입니다. - 1</source>
        <translation>Cannot connect to the update server. - 1</translation>
    </message>
    <message>
        <source>중계서버를 재시작 합니다.</source>
        <translation>The relay server is restarting.</translation>
    </message>
    <message>
        <source>스케줄사용권한 설정이 변경되었습니다. 중계서버를 재시작해야 적용됩니다.</source>
        <translation>The schedule permission has changed. It takes effect when the relay server restarts.</translation>
    </message>
    <message>
        <source>펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.</source>
        <translation>The firmware upgrade is complete. The device restarts now.</translation>
    </message>
    <message>
        <source>Update서버 연결 오류입니다.</source>
        <translation>Error connecting to the update server.</translation>
    </message>
    <message>
        <source>NTP Server가 설정되었습니다.</source>
        <translation>The NTP server has been set.</translation>
    </message>
    <message>
        <source>WEB Page 업로드가 완료되었습니다.</source>
        <translation>The web page upload is complete.</translation>
    </message>
    <message>
        <source>Firmware 업로드가 완료되었습니다.</source>
        <translation>The firmware upload is complete.</translation>
    </message>
    <message>
        <source>업로드한 Firmware의 platform이 장비와 일치하지 않습니다.</source>
        <translation>The uploaded firmware&apos;s platform does not match the device.</translation>
    </message>
    <message>
        <source>업로드한 Firmware의 파일크기 오류입니다.</source>
        <translation>The uploaded firmware has a wrong file size.</translation>
    </message>
    <message>
        <source>Firmware 업로드가 실패하였습니다. - UNKNOWN</source>
        <translation>The firmware upload failed. - UNKNOWN</translation>
    </message>
    <message>
        <source>현재 서버의 시간은 %1-%2-%3 %4:%5:%6 입니다.</source>
        <translation>The device&apos;s current time is %1-%2-%3 %4:%5:%6.</translation>
    </message>
    <message>
        <source>서버접속이 해제 되었습니다.</source>
        <translation>The connection to the device has closed.</translation>
    </message>
</context>
<context>
    <name>UpdateLogic</name>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Start F/W Update</source>
        <translation>Start F/W Update</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>Control 서버</source>
        <translation>Control server</translation>
    </message>
    <message>
        <source>Relay 서버</source>
        <translation>Relay server</translation>
    </message>
    <message>
        <source>Watch Dog</source>
        <translation>Watchdog</translation>
    </message>
    <message>
        <source>업데이트 완료</source>
        <translation>Update complete</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>F/W Update Finished</source>
        <translation>F/W Update Finished</translation>
    </message>
    <message>
        <source>FW/SW 업데이트후 서버가 재부팅됩니다. <byte value="xd"/>
계속하시겠습니까?</source>
        <translation>The device restarts after the FW/SW update.<byte value="xd"/>
Continue?</translation>
    </message>
</context>
<context>
    <name>UploadLogic</name>
    <message>
        <source>파일을 선택하세요.</source>
        <translation>Choose a file.</translation>
    </message>
    <message>
        <source>압축파일 크기는 80MB 이하로 하십시오.</source>
        <translation>The zip file must be smaller than 80 MB.</translation>
    </message>
    <message>
        <source>Invalid firmware file size.</source>
        <translation>Invalid firmware file size.</translation>
    </message>
    <message>
        <source>파일을 열 수 없습니다.
%1</source>
        <translation>Cannot open the file.
%1</translation>
    </message>
    <message>
        <source>파일을 읽는 중 오류가 발생했습니다. 업로드를 중단하고 서버 접속을 끊었습니다.
%1</source>
        <translation>Error reading the file. The upload was stopped and the connection to the device closed.
%1</translation>
    </message>
</context>
<context>
    <name>ViewIdLogic</name>
    <message>
        <source>Max View ID : %1 개</source>
        <translation>Max View IDs: %1</translation>
    </message>
    <message>
        <source>GroupNumber을 선택하세요.</source>
        <translation>Choose a group number.</translation>
    </message>
    <message>
        <source>아이디를 입력하세요.</source>
        <translation>Enter the ID.</translation>
    </message>
    <message>
        <source>비밀번호를 입력하세요.</source>
        <translation>Enter the password.</translation>
    </message>
    <message>
        <source>아이디 길이 초과입니다.(36바이트)</source>
        <translation>The ID is too long. (36 bytes)</translation>
    </message>
    <message>
        <source>비밀번호 길이 초과입니다.(24바이트)</source>
        <translation>The password is too long. (24 bytes)</translation>
    </message>
    <message>
        <source>센터아이디 수의 제한입니다.</source>
        <translation>The number of view IDs is at its limit.</translation>
    </message>
    <message>
        <source>아이디는 영문과 숫자만을 사용해야 합니다.</source>
        <translation>The ID may contain only letters and digits.</translation>
    </message>
    <message>
        <source>센터아이디 중복입니다.</source>
        <translation>This view ID already exists.</translation>
    </message>
    <message>
        <source>수정할 센터아이디를 선택하세요.</source>
        <translation>Select the view ID to modify.</translation>
    </message>
    <message>
        <source>삭제할 센터아이디를 선택하세요.</source>
        <translation>Select the view ID to delete.</translation>
    </message>
    <message>
        <source>이름이 너무 깁니다. 79바이트(한글 26자) 이내로 입력하세요.</source>
        <translation>The name is too long. Enter at most 79 bytes (26 Korean characters).</translation>
    </message>
</context>
<context>
    <name>WolLogic</name>
    <message>
        <source>MacAddress를 입력하세요.</source>
        <translation>Enter the MAC address.</translation>
    </message>
    <message>
        <source>이름을 입력하세요.</source>
        <translation>Enter the name.</translation>
    </message>
    <message>
        <source>WOL 수량 제한입니다.</source>
        <translation>The Wake-on-LAN list is full.</translation>
    </message>
    <message>
        <source>수정할 WOL항목을 선택하세요.</source>
        <translation>Select the Wake-on-LAN entry to modify.</translation>
    </message>
    <message>
        <source>삭제할 WOL항목을 선택하세요.</source>
        <translation>Select the Wake-on-LAN entry to delete.</translation>
    </message>
    <message>
        <source>내보내기할 데이터가 없습니다.</source>
        <translation>There is nothing to export.</translation>
    </message>
    <message>
        <source>이름이 너무 깁니다. 39바이트(한글 13자) 이내로 입력하세요.</source>
        <translation>The name is too long. Enter at most 39 bytes (13 Korean characters).</translation>
    </message>
    <message>
        <source>MAC Address가 너무 깁니다. 79바이트 이내로 입력하세요.</source>
        <translation>The MAC address is too long. Enter at most 79 bytes.</translation>
    </message>
    <message>
        <source>파일을 열 수 없습니다.
%1</source>
        <translation>Cannot open the file.
%1</translation>
    </message>
    <message>
        <source>파일을 만들 수 없습니다.
%1</source>
        <translation>Cannot create the file.
%1</translation>
    </message>
    <message>
        <source>WOL File(*.csv)</source>
        <translation>WOL files (*.csv)</translation>
    </message>
    <message>
        <source>CSV (*.csv);;All (*.*)</source>
        <translation>CSV (*.csv);;All (*.*)</translation>
    </message>
    <message>
        <source>MAC Address 형식이 올바르지 않습니다. ab:39:22:44:12:aa 또는 ab-39-22-44-12-aa 형식으로 입력하세요.</source>
        <translation>The MAC address format is not valid. Enter it as ab:39:22:44:12:aa or ab-39-22-44-12-aa.</translation>
    </message>
    <message>
        <source>%1개 항목을 불러왔습니다.</source>
        <translation>%1 entries imported.</translation>
    </message>
    <message>
        <source>건너뛴 줄 %1개:</source>
        <translation>%1 line(s) skipped:</translation>
    </message>
    <message>
        <source>%1번째 줄: %2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>외 %1줄</source>
        <translation>and %1 more line(s)</translation>
    </message>
    <message>
        <source>너무 긴 줄</source>
        <translation>line too long</translation>
    </message>
    <message>
        <source>이름 없음</source>
        <translation>no name</translation>
    </message>
    <message>
        <source>MAC 없음</source>
        <translation>no MAC</translation>
    </message>
    <message>
        <source>MAC 형식 오류</source>
        <translation>MAC format error</translation>
    </message>
    <message>
        <source>수량 제한 초과</source>
        <translation>over the entry limit</translation>
    </message>
    <message>
        <source>CSV 파일이 너무 큽니다. 1MB(1048576바이트) 이하의 파일만 불러올 수 있습니다.
%1</source>
        <translation>The CSV file is too large. Only files of at most 1 MB (1048576 bytes) can be imported.
%1</translation>
    </message>
    <message>
        <source>불러올 수 있는 WOL 항목이 없습니다(건너뛴 줄 %1개). WOL 목록은 바뀌지 않았습니다.</source>
        <translation>No Wake-on-LAN entry could be imported (%1 lines skipped). The Wake-on-LAN list was not changed.</translation>
    </message>
</context>
<context>
    <name>kolmara::CAboutDlg</name>
    <message>
        <source>KolmaraSetting, 버전 %1</source>
        <translation>KolmaraSetting, version %1</translation>
    </message>
    <message>
        <source>KolmaraSetting 정보</source>
        <translation>About KolmaraSetting</translation>
    </message>
    <message>
        <source>Copyright (C) Kolmara. All rights reserved.</source>
        <translation>Copyright (C) Kolmara. All rights reserved.</translation>
    </message>
    <message>
        <source>확인</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kolmara::CAccountPage</name>
    <message>
        <source>관리자 ID 및 Password 변경</source>
        <translation>Change Administrator ID and Password</translation>
    </message>
    <message>
        <source>새 관리자 아이디</source>
        <translation>New administrator ID</translation>
    </message>
    <message>
        <source>새 비밀번호</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>새 비밀번호 확인</source>
        <translation>Confirm new password</translation>
    </message>
    <message>
        <source>변  경</source>
        <translation>Change</translation>
    </message>
</context>
<context>
    <name>kolmara::CCenteridPage</name>
    <message>
        <source>No.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>SuperUser</source>
        <translation>SuperUser</translation>
    </message>
    <message>
        <source>Super User</source>
        <translation>Super User</translation>
    </message>
    <message>
        <source>파일전송금지</source>
        <translation>No file transfer</translation>
    </message>
    <message>
        <source>로그삭제금지</source>
        <translation>No log deletion</translation>
    </message>
    <message>
        <source>서버조작금지</source>
        <translation>No server control</translation>
    </message>
    <message>
        <source>원격제어금지</source>
        <translation>No remote control</translation>
    </message>
    <message>
        <source>추가</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>수정</source>
        <translation>Modify</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>적 용 하 기</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>파일전송</source>
        <translation>File transfer</translation>
    </message>
    <message>
        <source>로그삭제</source>
        <translation>Log deletion</translation>
    </message>
    <message>
        <source>서버조작</source>
        <translation>Server control</translation>
    </message>
    <message>
        <source>원격제어</source>
        <translation>Remote control</translation>
    </message>
    <message>
        <source>금지</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>kolmara::CFirmwarePage</name>
    <message>
        <source>KolmaraQX Device</source>
        <translation>KolmaraQX Device</translation>
    </message>
    <message>
        <source>Server Ver.</source>
        <translation>Server Ver.</translation>
    </message>
    <message>
        <source>Firmware Ver.</source>
        <translation>Firmware Ver.</translation>
    </message>
    <message>
        <source>KolmaraDesk Ver.</source>
        <translation>KolmaraDesk Ver.</translation>
    </message>
    <message>
        <source>KolmaraCall Ver.</source>
        <translation>KolmaraCall Ver.</translation>
    </message>
    <message>
        <source>KolmaraCallLite Ver.</source>
        <translation>KolmaraCallLite Ver.</translation>
    </message>
    <message>
        <source>KolmaraQx Firmware Upload</source>
        <translation>KolmaraQx Firmware Upload</translation>
    </message>
    <message>
        <source>현재 서버 엔진 버전이 24.02.01 이전 버전은 bin파일 업데이트, 이후 버전은 flashbin파일 업데이트를 하십시오.</source>
        <translation>Devices with a server engine older than 24.02.01 take a bin file; from 24.02.01 on, a flashbin file.</translation>
    </message>
    <message>
        <source>bin/flashbin파일은 홈페이지 기술지원 자료실에서 다운받으실 수 있습니다.</source>
        <translation>bin and flashbin files can be downloaded from the technical support downloads on the website.</translation>
    </message>
    <message>
        <source>펌웨어파일 업로드</source>
        <translation>Firmware File Upload</translation>
    </message>
    <message>
        <source>찾 기</source>
        <translation>Browse...</translation>
    </message>
</context>
<context>
    <name>kolmara::CKolmaraSettingApp</name>
    <message>
        <source>Windows 소켓을 초기화하지 못했습니다.</source>
        <translation>Could not start the network sockets.</translation>
    </message>
</context>
<context>
    <name>kolmara::CKolmaraSettingDlg</name>
    <message>
        <source>Product Summary</source>
        <translation>Product Summary</translation>
    </message>
    <message>
        <source>Change ID/Password</source>
        <translation>Change ID/Password</translation>
    </message>
    <message>
        <source>View ID Management</source>
        <translation>View ID Management</translation>
    </message>
    <message>
        <source>Wake On Lan</source>
        <translation>Wake-on-LAN</translation>
    </message>
    <message>
        <source>Network/DDNS Setting</source>
        <translation>Network/DDNS Settings</translation>
    </message>
    <message>
        <source>Kolmara Online Update</source>
        <translation>Kolmara Online Update</translation>
    </message>
    <message>
        <source>Web Page Upload</source>
        <translation>Web Page Upload</translation>
    </message>
    <message>
        <source>Kolmara Offline Update</source>
        <translation>Kolmara Offline Update</translation>
    </message>
    <message>
        <source>정보(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>KolmaraSetting 정보(&amp;A)...</source>
        <translation>&amp;About KolmaraSetting...</translation>
    </message>
</context>
<context>
    <name>kolmara::CLoginDlg</name>
    <message>
        <source>KolmaraSetting Login</source>
        <translation>KolmaraSetting Login</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Kolmara QX 주소</source>
        <translation>Kolmara QX address</translation>
    </message>
    <message>
        <source>관리자 아이디</source>
        <translation>Administrator ID</translation>
    </message>
    <message>
        <source>비 밀 번 호</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>언어 / Language</source>
        <translation>Language</translation>
    </message>
</context>
<context>
    <name>kolmara::CNetworkPage</name>
    <message>
        <source>Network</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>DHCP사용</source>
        <translation>Use DHCP</translation>
    </message>
    <message>
        <source>UPNP사용</source>
        <translation>Use UPnP</translation>
    </message>
    <message>
        <source>Web Server 사용안함</source>
        <translation>Web server off</translation>
    </message>
    <message>
        <source>저장 및 재부팅</source>
        <translation>Save and Restart</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP Address</translation>
    </message>
    <message>
        <source>Net Mask</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>Mac Address</source>
        <translation>MAC Address</translation>
    </message>
    <message>
        <source>TCP Control Port</source>
        <translation>TCP Control Port</translation>
    </message>
    <message>
        <source>(기본값 : TCP 9500)</source>
        <translation>(default: TCP 9500)</translation>
    </message>
    <message>
        <source>(필수)</source>
        <translation>(required)</translation>
    </message>
    <message>
        <source>Relay Port</source>
        <translation>Relay Port</translation>
    </message>
    <message>
        <source>(기본값 : TCP 9501)</source>
        <translation>(default: TCP 9501)</translation>
    </message>
    <message>
        <source>Kolmara Config Port</source>
        <translation>Kolmara Config Port</translation>
    </message>
    <message>
        <source>(기본값 : TCP 9502)</source>
        <translation>(default: TCP 9502)</translation>
    </message>
    <message>
        <source>Web Server Port</source>
        <translation>Web Server Port</translation>
    </message>
    <message>
        <source>(기본값 : TCP 80   )</source>
        <translation>(default: TCP 80)</translation>
    </message>
    <message>
        <source>Web SSL Port</source>
        <translation>Web SSL Port</translation>
    </message>
    <message>
        <source>(기본값 : TCP 443 )</source>
        <translation>(default: TCP 443)</translation>
    </message>
    <message>
        <source>Dynamic DNS 서비스</source>
        <translation>Dynamic DNS Service</translation>
    </message>
    <message>
        <source>MAC 등록</source>
        <translation>Register MAC</translation>
    </message>
    <message>
        <source>DDNS 중복체크</source>
        <translation>Check DDNS ID</translation>
    </message>
    <message>
        <source>DDNS 등록</source>
        <translation>Register DDNS</translation>
    </message>
    <message>
        <source>Mac Addr</source>
        <translation>MAC Addr</translation>
    </message>
    <message>
        <source>DDNS</source>
        <translation>DDNS</translation>
    </message>
    <message>
        <source>e-mail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>NTP Time Server</source>
        <translation>NTP Time Server</translation>
    </message>
    <message>
        <source>NTP Server 등록</source>
        <translation>Set NTP Server</translation>
    </message>
    <message>
        <source>서버시간확인</source>
        <translation>Check Device Time</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>(인터넷이 안되는 경우에만 입력)</source>
        <translation>(only when the device has no Internet access)</translation>
    </message>
</context>
<context>
    <name>kolmara::CProductinfoPage</name>
    <message>
        <source>Firmware Version</source>
        <translation>Firmware Version</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Device Name</translation>
    </message>
    <message>
        <source>Server Engine Version</source>
        <translation>Server Engine Version</translation>
    </message>
    <message>
        <source>Mac Address</source>
        <translation>MAC Address</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>DDNS</source>
        <translation>DDNS</translation>
    </message>
    <message>
        <source>e-Mail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Max View ID</source>
        <translation>Max View IDs</translation>
    </message>
    <message>
        <source>Max Connection</source>
        <translation>Max Connections</translation>
    </message>
</context>
<context>
    <name>kolmara::CSettingPage</name>
    <message>
        <source>적용하지 않은 변경 내용이 있습니다. 버리시겠습니까?</source>
        <translation>There are changes that have not been applied. Discard them?</translation>
    </message>
</context>
<context>
    <name>kolmara::CUpdatePage</name>
    <message>
        <source>FW/SW Update</source>
        <translation>FW/SW Update</translation>
    </message>
    <message>
        <source>업데이트 진행율</source>
        <translation>Update progress</translation>
    </message>
    <message>
        <source>업데이트 시작</source>
        <translation>Start Update</translation>
    </message>
</context>
<context>
    <name>kolmara::CUploadProgressDlg</name>
    <message>
        <source>업로드 중입니다...
</source>
        <translation>Uploading...
</translation>
    </message>
</context>
<context>
    <name>kolmara::CWebPage</name>
    <message>
        <source>zip파일 (*.zip);;모든파일(*.*) (*.*)</source>
        <translation>zip files (*.zip);;All files (*.*)</translation>
    </message>
    <message>
        <source>웹페이지용 파일들을 모아 압축하신 후  zip 파일로 업로드하시면 자신만의 웹페이지를</source>
        <translation>Collect your web page&apos;s files into a zip archive and upload it to give the device</translation>
    </message>
    <message>
        <source>만드실 수 있습니다. 자체 홈페이지가 있거나 번거롭다면 설정할 필요가 없습니다.</source>
        <translation>a web site of your own. Without one, nothing needs to be set here.</translation>
    </message>
    <message>
        <source>- 디폴트 페이지는 index.html이어야 합니다.</source>
        <translation>- The default page must be index.html.</translation>
    </message>
    <message>
        <source>- html, jpg, png, gif, exe파일, 서브폴더 등을 모아 압축한 zip 파일을 업로드하십시오.</source>
        <translation>- Upload one zip file holding the html, jpg, png, gif and exe files, subfolders and so on.</translation>
    </message>
    <message>
        <source>- html 파일은 UTF-8 인코딩을 적용하신 후 저장하십시오.</source>
        <translation>- Save the html files in UTF-8.</translation>
    </message>
    <message>
        <source>- html, jpg 등의 파일명은 반드시 영문으로 하십시오.</source>
        <translation>- File names (html, jpg and so on) must use English letters only.</translation>
    </message>
    <message>
        <source>- zip 파일의 용량은 한번에 80MB까지 업로드 할 수 있습니다.</source>
        <translation>- A zip file of up to 80 MB can be uploaded at a time.</translation>
    </message>
    <message>
        <source>- zip 파일을 업로드하면 서버에서 압축이 풀려 개별 파일로 저장됩니다.</source>
        <translation>- The device unpacks the uploaded zip file and stores the files one by one.</translation>
    </message>
    <message>
        <source>- 개별 파일명이 중복되면 덮어쓰기 됩니다.</source>
        <translation>- A file with the name of an existing one replaces it.</translation>
    </message>
    <message>
        <source>찾 기</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>zip 파일 업로드</source>
        <translation>Upload zip file</translation>
    </message>
</context>
<context>
    <name>kolmara::CWolPage</name>
    <message>
        <source>- Kolmara QX는 Local Network에 있는 PC들에게 WOL 메시지를 보내는 역할을 합니다.</source>
        <translation>- Kolmara QX sends Wake-on-LAN messages to the PCs on its local network.</translation>
    </message>
    <message>
        <source>- Wake On Lan은 Kolmara QX와 물리적으로 같은 허브나 공유기에 있는 PC를 원격지에서 </source>
        <translation>- Wake-on-LAN powers on, from a remote site, a PC on the same hub or router as the Kolmara QX. </translation>
    </message>
    <message>
        <source>Power On하는 기능입니다. 컴퓨터 이름은 임의로 원하시는 명칭으로 띄어쓰기 없이 </source>
        <translation>Give each computer any name you like, without spaces, </translation>
    </message>
    <message>
        <source>입력하시고 해당 PC의 Mac Address를 등록하시면 됩니다.</source>
        <translation>and register the PC&apos;s MAC address.</translation>
    </message>
    <message>
        <source>- 해당 PC의 MAC을 확인하는 방법은 CMD 창에서 ipconfig /all 하시면 됩니다.</source>
        <translation>- To find a PC&apos;s MAC address, run ipconfig /all in a command prompt on it.</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Mac Address</source>
        <translation>MAC Address</translation>
    </message>
    <message>
        <source>etc</source>
        <translation>etc</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>ex) ab:39:22:44:12:aa</source>
        <translation>e.g. ab:39:22:44:12:aa</translation>
    </message>
    <message>
        <source>추가</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>수정</source>
        <translation>Modify</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>내보내기</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>불러오기</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>적 용 하 기</source>
        <translation>Apply</translation>
    </message>
</context>
</TS>

// The main window: its settings and its components, in the order they are
// created. Positions and sizes are pixels at 96 pixels per inch; the form's
// are its outer frame on the screen, the controls' count from the top-left
// corner of the form's client area.
object Form1: TForm1
  Left = 410
  Top = 269
  Width = 350
  Height = 228
  Caption = 'WAV Zavarava Converter'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 88
    Top = 96
    Width = 30
    Height = 13
    Caption = 'Status'
    FocusControl = Edit_Status
  end
  object Button1: TButton
    Left = 88
    Top = 56
    Width = 75
    Height = 25
    Caption = 'Convert'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Edit_Status: TEdit
    Left = 88
    Top = 112
    Width = 73
    Height = 21
    TabOrder = 1
  end
  object OpenDialog1: TOpenDialog
    Filter = 'WAV (*.wav)|*.wav'
    Left = 192
    Top = 40
  end
  object SaveDialog1: TSaveDialog
    DefaultExt = 'bin'
    Filter = 'Bin' #228 'rdatei (*.bin)|*.bin'
    Options = [ofOverwritePrompt, ofHideReadOnly, ofEnableSizing]
    Left = 192
    Top = 96
  end
end
